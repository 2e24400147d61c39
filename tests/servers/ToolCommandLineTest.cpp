// The option parser the operator's tools share: configuration files taken where --config stands,
// the last value winning, renamed keys of older files, and every mistake named.
#include "CommandLine.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Options that take a value, then flags without one, then old names with the key each now stands
// for: "version 7" is read as "announce 7".
const tools::OptionSet kServer = {
    {"port", "announce", "patch-server", "config"}, {"silent"}, {{"version", "announce"}}};

TEST(ToolCommandLine, ConfigurationFilesApplyInPlaceAndTheLastValueWins) {
    testsupport::TempFolder folder;
    std::string inner = folder.Write("tools_inner.conf", "patch-server b.example:2\n");
    std::string outer = folder.Write("tools_outer.conf",
                                     "# the realm's master\nversion 7\nport 11677\n"
                                     "patch-server a.example:1\nconfig " +
                                         inner + "\nsilent\n");
    // The port is 1, then 11677 from the file, then 2, which wins. Patch servers gather in reading
    // order instead: a from the outer file, b from the inner file it names next, c from the
    // command line.
    tools::CommandLine line({"--port", "1", "--config", outer, "--patch-server", "c.example:3", "--port", "2"},
                            kServer);
    EXPECT_EQ("2", line.Need("port"));
    EXPECT_EQ(7, line.Number("announce", 0, 100));
    EXPECT_EQ((std::vector<std::string>{"a.example:1", "b.example:2", "c.example:3"}), line.All("patch-server"));
    EXPECT_TRUE(line.Has("silent"));
}

TEST(ToolCommandLine, MistakesAreNamed) {
    testsupport::TempFolder folder;
    std::string typo = folder.Write("tools_typo.conf", "anounce 7\n");
    // The file names itself, so reading it would never end without a limit on nesting.
    std::string loop = folder.Write("tools_loop.conf", "config " + folder.PathOf("tools_loop.conf") + "\n");
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--prot", "1"}, "unknown option --prot"},
        {{"--port"}, "--port needs a value"},
        {{"--config", typo}, typo + ": unknown option --anounce"},
        {{"--config", folder.PathOf("tools_none.conf")}, "cannot read configuration file"},
        {{"--config", loop}, "configuration files nest too deep"},
    };
    for (const auto& c : cases) {
        try {
            // These mistakes must surface while parsing, before any value is asked for.
            tools::CommandLine line(c.args, kServer);
            ADD_FAILURE() << c.message << ": accepted";
        } catch (const tools::UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // Parsing accepts both values as text; it is Number that refuses them, 70000 for lying above
    // 65535 and 7x for the letter after its digit.
    tools::CommandLine numbers({"--port", "70000", "--announce", "7x"}, kServer);
    for (const char* name : {"port", "announce"}) {
        try {
            numbers.Number(name, 0, 65535);
            ADD_FAILURE() << name << ": accepted";
        } catch (const tools::UsageError& e) {
            // Position 0: the message has to begin with the option's name.
            EXPECT_EQ(0u, std::string(e.what()).find(std::string("--") + name + ": bad value")) << e.what();
        }
    }
}

}  // namespace
