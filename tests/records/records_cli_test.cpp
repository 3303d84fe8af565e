// records, due and certificate through beamport-cli, as a technician runs them.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include "records/bench_key.h"
#include "records/journal_store.h"
#include "records_fixture.h"
#include "support/process.h"

namespace {

class RecordsCli : public RecordsTest {
protected:
    // The CLI with this case's store in force and its own home folders.
    // The bench key is this test program's own, as the records it keeps are signed with it.
    ProcessResult Cli(const std::vector<std::string> &args, const QString &records = {})
    {
        const QString where = records.isEmpty() ? StoreArg() : records;
        return RunProcess(BEAMPORT_CLI, args,
                          {"BEAMPORT_RECORDS=" + where.toStdString(), "XDG_DATA_HOME=" + TempPath("data").toStdString(),
                           std::string(kConfigHomeVar) + "=" + qEnvironmentVariable(kConfigHomeVar).toStdString()});
    }
    void Fill(TRecordStore &store)
    {
        const QDateTime t(QDate(2026, 1, 10), QTime(9, 0), Qt::UTC);
        for (const RTestRecord &r : {RTestRecord{.mSerial = "SH1", .mJob = "read", .mTime = t},
                                     RTestRecord{.mSerial = "SH2", .mJob = "bump-pass", .mTime = t.addDays(1)},
                                     RTestRecord{.mSerial = "SH1", .mJob = "sensor-cal", .mTime = t.addDays(2),
                                                 .mData = QJsonObject{{"result", "OK"},
                                                                      {"cylinder", "CYL-7"},
                                                                      {"certified", "pass"},
                                                                      {"note", "a, \"quoted\" one"}}}}) {
            RServiceRecord rec = MakeRecord(r);
            QString error;
            ASSERT_EQ(store.Append(rec, error), EAppend::kAdded) << error.toStdString();
        }
    }
};

QJsonDocument Json(const std::string &text) { return QJsonDocument::fromJson(QByteArray::fromStdString(text)); }

} // namespace

TEST_P(RecordsCli, ListShowVerifyExport)
{
    auto store = Open();
    ASSERT_TRUE(store);
    Fill(*store);

    ProcessResult r = Cli({"records", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const QJsonArray all = Json(r.out).array();
    ASSERT_EQ(all.size(), 3);
    QStringList names = RecordFieldNames();
    names.sort();
    EXPECT_EQ(all[0].toObject().keys(), names);
    EXPECT_EQ(all[0].toObject().value("id").toInt(), 3);
    EXPECT_TRUE(all[0].toObject().value("data").isObject());
    EXPECT_EQ(all[2].toObject().value("job").toString(), "read");

    r = Cli({"records", "--serial", "SH1", "--since", "2026-01-11"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("3  2026-01-12T09:00:00.000Z  sensor-cal  success  0  SH1  ", 0), 0u) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);

    r = Cli({"records", "show", "2", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Json(r.out).object().value("serial").toString(), "SH2");

    r = Cli({"records", "verify"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "records intact: 3\n");

    const QString csv = TempPath("records.csv");
    r = Cli({"records", "export", "--out", csv.toStdString()});
    ASSERT_EQ(r.status, 0) << r.err;
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    ASSERT_EQ(lines.size(), 5); // header, 3 records, nothing after the last CR LF
    EXPECT_EQ(lines[0], "id,uid,time,job,status,outcome,text,serial,product,firmware,hardware,sensor,bench,user,"
                        "simulated,data,bench_key,prev,hash,sig\r");
    EXPECT_TRUE(lines[1].startsWith("3,")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(",2026-01-12T09:00:00.000Z,sensor-cal,0,success,")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(",\"{\"\"") && lines[1].contains("\"\"config\"\":")) << "data quoted, its quotes doubled";
    EXPECT_TRUE(lines[3].endsWith("\r"));
    EXPECT_TRUE(lines[4].isEmpty());

    // An export that cannot be saved leaves the earlier file as it was.
    r = Cli({"records", "export", "--out", TempPath("").toStdString()});
    EXPECT_EQ(r.status, 65);
    EXPECT_NE(r.err.find("could not be written"), std::string::npos) << r.err;

    r = Cli({"due", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const QJsonArray due = Json(r.out).array();
    ASSERT_EQ(due.size(), 2);
    EXPECT_EQ(due[0].toObject().keys().size(), 9);

    r = Cli({"certificate", "1", "--out", TempPath("c.pdf").toStdString()});
    EXPECT_EQ(r.status, 67);
    EXPECT_NE(r.err.find("certificates are made only for"), std::string::npos) << r.err;
    r = Cli({"certificate", "3", "--out", TempPath("c.pdf").toStdString(), "--paper", "letter"});
    EXPECT_EQ(r.status, 0) << r.err;
    QString error;
    const QString number = "BP-" + store->BenchKey(error)->ShortId() + "-000001";
    EXPECT_EQ(r.out, "certificate " + number.toStdString() + " written to " + TempPath("c.pdf").toStdString() + "\n");

    // A record changed behind the program's back (the trigger dropped first).
    Sql(*store, Postgres() ? "ALTER TABLE records DISABLE TRIGGER USER" : "DROP TRIGGER records_no_update");
    Sql(*store, "UPDATE records SET serial = 'SH9' WHERE id = 2");
    r = Cli({"records", "verify"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "broken record: 2\n");
    EXPECT_NE(r.err.find("record 2 does not fit the chain"), std::string::npos) << r.err;
    // A certificate of a record after it refuses, naming the fault.
    r = Cli({"certificate", "3", "--out", TempPath("c2.pdf").toStdString()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("record 2: its contents do not match its hash"), std::string::npos) << r.err;
    EXPECT_FALSE(QFile::exists(TempPath("c2.pdf")));
}

TEST_P(RecordsCli, BadArgumentsAndStoresGiveClearMessages)
{
    struct Case {
        std::vector<std::string> args;
        QString records; // empty: this case's store
        int status;
        const char *message;
    };
    const Case cases[] = {
        {{"records", "show", "abc"}, {}, 64, "one record id"},
        {{"records", "show", "7"}, {}, 65, "there is no record 7"},
        {{"records", "--since", "yesterday"}, {}, 64, "is not a date"},
        {{"records", "verify", "now"}, {}, 64, "takes only --head"},
        {{"records", "verify", "--head", "3:xyz"}, {}, 64, "--head needs ID:HASH"},
        {{"records", "export"}, {}, 64, "needs --out"},
        {{"due", "--within", "-3"}, {}, 64, "number of days"},
        {{"certificate", "1"}, {}, 64, "needs --out"},
        {{"certificate", "1", "--out", "x.pdf", "--paper", "a5"}, {}, 64, "a4 or letter"},
        {{"records"}, "mysql://db", 69, "\"mysql:\" is not a kind of records store"},
        {{"records"}, "off", 69, "records are off"},
        {{"records"}, "postgresql://me:secret@host/db", 69, "must not hold a password"},
        // a misspelt scheme: the user information is never repeated
        {{"records"}, "postgresq://me:secret@host/db", 69, "\"postgresq:\" is not a kind of records store"},
        {{"records"}, "postgresql://me@host/db?sslpassword=secret", 69, "must not hold \"sslpassword\""},
        {{"records"}, "postgresql://me@host/db?passfile=/secret", 69, "must not hold \"passfile\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.records.toStdString());
        const ProcessResult r = Cli(c.args, c.records);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("secret"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, RecordsCli, testing::Values(EBackend::kSqlite, EBackend::kPostgres), BackendName);

// Sync serves a shared PostgreSQL store.
class SharedStoreCli : public RecordsCli {};

TEST_P(SharedStoreCli, SyncSendsWhatTheBenchKept)
{
    // The bench's own store is the default file under XDG_DATA_HOME.
    RStoreLocation gone = Location();
    gone.mHost = TempPath("no-server-here");
    {
        TRecordJournal journal(gone, TempPath("data/beamport/records.sqlite"));
        RJobRecord j;
        j.mJob = "bump-pass";
        ASSERT_NE(journal.KeepNow(j), "");
    }
    ProcessResult r = Cli({"records"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("1 record(s) kept on this bench wait for `records sync`"), std::string::npos) << r.err;
    r = Cli({"records", "sync"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "sent 1, already there 0, waiting 0\n");
    r = Cli({"records", "sync"});
    EXPECT_EQ(r.out, "sent 0, already there 0, waiting 0\n");
    r = Cli({"records", "--json"});
    EXPECT_EQ(Json(r.out).array().size(), 1);
    r = Cli({"records", "sync"}, "postgresql://beamport@/x?host=" + TempPath("gone"));
    EXPECT_EQ(r.status, 0) << "nothing waits, so nothing needs the server";
}

INSTANTIATE_TEST_SUITE_P(Backends, SharedStoreCli, testing::Values(EBackend::kPostgres), BackendName);
