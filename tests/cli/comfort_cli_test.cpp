// What beamport-cli offers around the device actions: --version, every
// command's --help, progress only on a terminal, identify --json, the hint
// after a failed adapter search, and --records.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "cli/cli_commands.h"
#include "sim/sim_memory.h"
#include "support/fake_machine.h"
#include "support/process.h"

namespace fs = std::filesystem;

namespace {

// A folder of this run's own, removed at the end.
const fs::path &Dir()
{
    static const struct Folder {
        fs::path path = fs::temp_directory_path() / ("beamport-cli-comfort-" + std::to_string(::getpid()));
        Folder() { fs::create_directories(path / "empty"); }
        ~Folder()
        {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } folder;
    return folder.path;
}

std::vector<std::string> Env(std::vector<std::string> more = {})
{
    more.insert(more.begin(), {"XDG_CONFIG_HOME=" + (Dir() / "home").string(), "BEAMPORT_PORT=",
                               "BEAMPORT_RECORDS=off", "BEAMPORT_SYSFS_ROOT=" + (Dir() / "empty").string()});
    return more;
}

size_t Count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

const char *const kHint = "'beamport-cli doctor' says why; --port DEVICE names the device, --simulate tries";

} // namespace

TEST(CliComfort, VersionAndTheHelpOfEveryCommand)
{
    const ProcessResult version = RunProcess(BEAMPORT_CLI, {"--version"}, Env());
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "beamport-cli " BEAMPORT_VERSION "\n");

    const ProcessResult help = RunProcess(BEAMPORT_CLI, {"--help"}, Env());
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--records off|sqlite:PATH|postgresql://..."), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--version | --help | COMMAND --help"), std::string::npos);

    ASSERT_GE(CliCommands().size(), 26u); // none lost at link time
    for (const CliEntry &e : CliCommands()) {
        SCOPED_TRACE(e.name);
        EXPECT_NE(help.out.find("\n  " + e.name), std::string::npos) << "missing from the command list";
        for (const char *flag : {"--help", "-h"}) {
            // Help needs no detector: the adapter search would fail here.
            const ProcessResult r = RunProcess(BEAMPORT_CLI, {e.name, flag}, Env());
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            const std::string usage = "usage: beamport-cli [options] " + e.name;
            EXPECT_EQ(r.out.rfind(usage, 0), 0u) << r.out;
            const size_t blank = r.out.find("\n\n");
            ASSERT_NE(blank, std::string::npos) << r.out;
            EXPECT_GT(r.out.find("\n\n", blank + 2), blank + 40) << "no description paragraph:\n" << r.out;
            EXPECT_TRUE(r.out.find("\noptions:\n") != std::string::npos ||
                        r.out.find("\noptions: none of its own\n") != std::string::npos)
                << r.out;
            // Every option of the usage is explained, and only those.
            std::set<std::string> inUsage, explained;
            std::istringstream words(e.usage);
            for (std::string w; words >> w;) {
                w.erase(0, w.find_first_not_of("[|"));
                if (w.rfind("--", 0) == 0)
                    inUsage.insert(w.substr(0, w.find_first_of("]")));
            }
            for (const CliOption &o : e.options) {
                explained.insert(o.name.substr(0, o.name.find(' ')));
                EXPECT_NE(r.out.find("  " + o.name + "  "), std::string::npos) << o.name << "\n" << r.out;
            }
            EXPECT_EQ(inUsage, explained);
        }
    }
}

// Progress is for a person at a terminal: with stderr in a pipe or a file
// the event log, EEPROM and firmware downloads write nothing there but what
// went wrong.
TEST(CliComfort, NoProgressWhenStderrIsNoTerminal)
{
    const std::vector<uint8_t> image = SimMakeFirmwareImage(128, 128, 2, 255, 255, 0, 0);
    const std::string imageFile = (Dir() / "good.img").string();
    std::ofstream(imageFile, std::ios::binary).write(reinterpret_cast<const char *>(image.data()), image.size());
    const struct {
        std::vector<std::string> args;
        const char *out;
        size_t packetLines;
    } rows[] = {
        {{"events", "--out", (Dir() / "events.csv").string()}, "Load Event Log... OK\n", 0},
        {{"eeprom", "--out", (Dir() / "eeprom.csv").string()}, "Read EEPROM data... OK\n", 0},
        {{"--yes", "upgrade", imageFile}, "Download Image... OK\n", 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.args.front());
        SimProcess sim({"--plain"});
        std::vector<std::string> args = {"--port", sim.Path()};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const ProcessResult r = RunProcess(BEAMPORT_CLI, args, Env());
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find(row.out), std::string::npos) << r.out;
        EXPECT_EQ(Count(r.err, "packet"), row.packetLines) << r.err;
        EXPECT_EQ(Count(r.err, "\n"), row.packetLines) << r.err;
        EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("\033["), std::string::npos) << r.err;
    }
}

// On a terminal the packets count up on one line, which is cleared before
// the result is printed.
TEST(CliComfort, ProgressOnATerminalIsOneLineRewritten)
{
    if (::access("/usr/bin/script", X_OK) != 0)
        GTEST_SKIP() << "script(1) is not installed: no terminal to run under";
    SimProcess sim({"--plain"});
    const std::string command = std::string(BEAMPORT_CLI) + " --port " + sim.Path() + " eeprom --out " +
                                (Dir() / "tty-eeprom.csv").string();
    const ProcessResult r = RunProcess("/usr/bin/script", {"-qec", command, "/dev/null"}, Env());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\r\033[KEEPROM packet 1/"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\r\033[KEEPROM packet 2/"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\r\033[KRead EEPROM data... OK"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("EEPROM packet 1/1\n"), std::string::npos) << "one line a packet:\n" << r.out;
}

TEST(CliComfort, IdentifyAsJsonCarriesTheIdentity)
{
    const struct {
        std::vector<std::string> knobs;
        int product, sensor;
        const char *serial;
    } rows[] = {
        {{"--product", "2", "--sensor", "1"}, 2, 1, "SH24031507"},
        {{"--plain", "--product", "4", "--sensor", "3"}, 4, 3, "NV00012345"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.serial);
        SimProcess sim(row.knobs);
        const ProcessResult r = RunProcess(BEAMPORT_CLI, {"--port", sim.Path(), "identify", "--json"}, Env());
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string status = "Load Identify... OK\n";
        ASSERT_EQ(r.out.rfind(status, 0), 0u) << r.out;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.out.substr(status.size())), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << r.out;
        const QJsonObject id = doc.object();
        EXPECT_EQ(id.size(), 6);
        EXPECT_EQ(id["mPID"].toInt(), row.product);
        EXPECT_EQ(id["mSensor"].toInt(), row.sensor);
        EXPECT_EQ(id["mSerial"].toString().toStdString(), row.serial);
        EXPECT_GT(id["mLife"].toInteger(), 0);
        EXPECT_TRUE(id["mHW"].isDouble() && id["mSW"].isDouble());
        EXPECT_LT(r.out.find("\"mPID\""), r.out.find("\"mSerial\"")); // record order
        EXPECT_EQ(r.out.find("Product ID = "), std::string::npos);  // not the six lines
    }
    // A failure prints no document.
    SimProcess nak({"--nak", "A0"});
    const ProcessResult r = RunProcess(BEAMPORT_CLI, {"--port", nak.Path(), "identify", "--json"}, Env());
    EXPECT_EQ(r.status, 176);
    EXPECT_EQ(r.out.find('{'), std::string::npos) << r.out;
    EXPECT_EQ(RunProcess(BEAMPORT_CLI, {"identify", "--json", "x"}, Env()).status, 64);
}

TEST(CliComfort, FailedAdapterSearchPointsToTheWayOut)
{
    FakeMachine none; // sysfs with no adapter: 255
    const struct {
        std::vector<std::string> env;
        std::vector<std::string> args;
        int status;
        size_t hints;
    } rows[] = {
        {{}, {"identify"}, 253, 1}, // no device tree at all
        {{}, {"--yes", "hibernate"}, 253, 1},
        {none.Env(), {"beep"}, 255, 1},
        {none.Env(), {"read"}, 255, 1},
        // the device is named: no search took place
        {none.Env(), {"--port", (Dir() / "no-such-tty").string(), "identify"}, -1, 0},
        {{"BEAMPORT_PORT=" + (Dir() / "no-such-tty").string()}, {"identify"}, -1, 0},
        // the search's own report, and commands without device work
        {none.Env(), {"ports"}, 255, 0},
        {none.Env(), {"doctor"}, 1, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.args.back() + " " + std::to_string(row.status));
        std::vector<std::string> env = Env(row.env);
        const ProcessResult r = RunProcess(BEAMPORT_CLI, row.args, env);
        if (row.status >= 0)
            EXPECT_EQ(r.status, row.status) << r.err;
        else
            EXPECT_NE(r.status, 0);
        EXPECT_EQ(Count(r.err, kHint), row.hints) << r.err;
        // the status text stays the table's own; no device text for a local command
        if (row.status == 253) {
            EXPECT_NE(r.err.find("O/S is not support\n"), std::string::npos) << r.err;
        }
        if (row.args.back() == "doctor") {
            EXPECT_EQ(r.err.find("Beamport error occurred"), std::string::npos) << r.err;
        }
    }
}

TEST(CliComfort, RecordsOptionChoosesTheStore)
{
    const std::string fresh = (Dir() / "fresh" / "records.sqlite").string();
    const std::string fromEnv = (Dir() / "env" / "records.sqlite").string();
    const ProcessResult list = RunProcess(BEAMPORT_CLI, {"--records", "sqlite:" + fresh, "records", "--json"},
                                          Env({"BEAMPORT_RECORDS=sqlite:" + fromEnv}));
    EXPECT_EQ(list.status, 0) << list.err;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(list.out), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << list.out;
    EXPECT_TRUE(doc.isArray() && doc.array().isEmpty()) << list.out;
    EXPECT_TRUE(fs::exists(fresh));    // the option's store was opened...
    EXPECT_FALSE(fs::exists(fromEnv)); // ...and wins over the environment's

    const struct {
        std::vector<std::string> args;
        int status;
        const char *err;
    } rows[] = {
        {{"--records", "off", "records"}, 69, "records are off"},
        {{"--records", "nowhere", "settings"}, 64, "beamport-cli: --records: "},
        {{"--records", "", "settings"}, 64, "no place given"},
        {{"--records"}, 64, "--records needs a value"},
        {{"--records", "postgresql://svc:secret@host/db", "identify"}, 64, "--records"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.args.back());
        const ProcessResult r = RunProcess(BEAMPORT_CLI, row.args, Env());
        EXPECT_EQ(r.status, row.status) << r.err;
        EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("secret"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(kHint), std::string::npos) << "nothing was searched for";
    }
}

namespace {
std::string ReadSource(const std::string &relative)
{
    std::ifstream in(std::string(BEAMPORT_SOURCE_DIR) + "/" + relative, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
} // namespace

// The manual page, the bash completion and the README keep up with the
// commands: each one is named in all three, and the completion offers
// exactly the commands there are and every option of each.
TEST(CliComfort, ManPageCompletionAndReadmeNameEveryCommand)
{
    const std::string man = ReadSource("packaging/man/beamport-cli.1");
    const std::string completion = ReadSource("packaging/completion/beamport-cli");
    const std::string readme = ReadSource("README.md");
    ASSERT_FALSE(man.empty() || completion.empty() || readme.empty());

    const std::string listStart = "local commands=\"";
    const size_t from = completion.find(listStart);
    ASSERT_NE(from, std::string::npos);
    const size_t to = completion.find('"', from + listStart.size());
    std::set<std::string> completed, commands;
    std::istringstream words(completion.substr(from + listStart.size(), to - from - listStart.size()));
    for (std::string w; words >> w;)
        completed.insert(w);

    for (const CliEntry &e : CliCommands()) {
        SCOPED_TRACE(e.name);
        commands.insert(e.name);
        std::string roff; // "-" is written "\-" in the manual page
        for (char ch : e.name)
            roff += ch == '-' ? std::string("\\-") : std::string(1, ch);
        EXPECT_NE(man.find(roff), std::string::npos);
        EXPECT_NE(readme.find("`" + e.name), std::string::npos);
        for (const CliOption &o : e.options) {
            const std::string flag = o.name.substr(0, o.name.find(' '));
            EXPECT_NE(completion.find(flag), std::string::npos) << flag;
        }
    }
    EXPECT_EQ(completed, commands);
    for (const char *global : {"--version", "--records", "--help"})
        EXPECT_NE(completion.find(global), std::string::npos) << global;
}
