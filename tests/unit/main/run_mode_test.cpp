/*
 * Maps whole command lines to the run mode they select, one table row each, comparing the complete
 * result. Where options compete, the rows fix the order: smoke wins over viewer, viewer over the
 * portal offer, and all three over help and version. Whatever matches none of them starts the
 * normal mode.
 */
#include "main/run_mode.h"

#include <gtest/gtest.h>

namespace hx {
namespace {

using Kind = RunMode::Kind;

struct ModeCase {
  // The full command line with the program name at index 0; it may be empty.
  std::vector<std::string> arguments;
  // Holds the kind, the viewer's address and the window title, in that order. Outside viewer mode
  // the address stays empty and the title stays "Halvex", even when --title is given.
  RunMode expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ModeCase. The brackets make blanks and empty arguments visible in a failure: the row with a
// leading space prints as "[halvex] [ --viewer] ".
void PrintTo(const ModeCase& mode, std::ostream* out) {
  for (const auto& argument : mode.arguments)
    *out << '[' << argument << "] ";
}

class SelectRunMode : public testing::TestWithParam<ModeCase> {};

TEST_P(SelectRunMode, PicksTheModeAndItsArguments) {
  EXPECT_EQ(selectRunMode(GetParam().arguments), GetParam().expected);
}

const std::string kUrl = "https://localhost:47443/viewer.html?target=dev-1";

// Options match exactly: other letter case, a leading space or an attached "=value" makes them
// unknown. The first --viewer and the first --title count, and each takes the next element
// whatever it looks like. So "--viewer --title T" gives the address "--title" and also the title
// "T", because that element is still seen as an option. With nothing after it, --viewer still
// selects viewer mode with an empty address, and --title leaves "Halvex". Help and version need
// exactly two elements, so a lone "--help" is just the program name.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, SelectRunMode,
    testing::Values(
        ModeCase{{"halvex"}, {Kind::Normal, "", "Halvex"}}, ModeCase{{}, {Kind::Normal, "", "Halvex"}},
        ModeCase{{"halvex", "--ui-smoke"}, {Kind::Smoke, "", "Halvex"}},
        ModeCase{{"halvex", "--viewer", kUrl, "--ui-smoke"}, {Kind::Smoke, "", "Halvex"}},
        ModeCase{{"--ui-smoke"}, {Kind::Smoke, "", "Halvex"}},  // the program name counts too
        ModeCase{{"halvex", "--viewer", kUrl, "--title", "Office PC"}, {Kind::Viewer, kUrl, "Office PC"}},
        ModeCase{{"halvex", "--title", "Office PC", "--viewer", kUrl}, {Kind::Viewer, kUrl, "Office PC"}},
        ModeCase{{"halvex", "--viewer", kUrl}, {Kind::Viewer, kUrl, "Halvex"}},
        ModeCase{{"halvex", "--viewer", kUrl, "--title"}, {Kind::Viewer, kUrl, "Halvex"}},
        ModeCase{{"halvex", "--viewer"}, {Kind::Viewer, "", "Halvex"}},
        ModeCase{{"halvex", "--viewer", "--title", "T"}, {Kind::Viewer, "--title", "T"}},
        ModeCase{{"halvex", "--viewer", "first", "--viewer", "second", "--title", "a", "--title", "b"},
                 {Kind::Viewer, "first", "a"}},
        ModeCase{{"halvex", "--viewer", ""}, {Kind::Viewer, "", "Halvex"}},
        ModeCase{{"halvex", "--UI-SMOKE"}, {Kind::Normal, "", "Halvex"}},
        ModeCase{{"halvex", "--ui-smoke=1"}, {Kind::Normal, "", "Halvex"}},
        ModeCase{{"halvex", "--Viewer", kUrl}, {Kind::Normal, "", "Halvex"}},
        ModeCase{{"halvex", "--viewer=" + kUrl}, {Kind::Normal, "", "Halvex"}},
        ModeCase{{"halvex", " --viewer"}, {Kind::Normal, "", "Halvex"}},
        ModeCase{{"halvex", "--title", "T"}, {Kind::Normal, "", "Halvex"}},
        ModeCase{{"halvex", "--minimized", "anything"}, {Kind::Normal, "", "Halvex"}},
        ModeCase{{"halvex", "--offer-browser-portal"}, {Kind::PortalOffer, "", "Halvex"}},
        ModeCase{{"halvex", "--offer-browser-portal", "--ui-smoke"}, {Kind::Smoke, "", "Halvex"}},
        ModeCase{{"halvex", "--offer-browser-portal", "--viewer", kUrl}, {Kind::Viewer, kUrl, "Halvex"}},
        ModeCase{{"halvex", "--Offer-Browser-Portal"}, {Kind::Normal, "", "Halvex"}},
        ModeCase{{"halvex", "--offer-browser-portal=1"}, {Kind::Normal, "", "Halvex"}},
        // --help and --version act alone; with anything else they are ignored like any other element.
        ModeCase{{"halvex", "--help"}, {Kind::Help, "", "Halvex"}},
        ModeCase{{"halvex", "--version"}, {Kind::Version, "", "Halvex"}},
        ModeCase{{"/usr/bin/halvex", "--version"}, {Kind::Version, "", "Halvex"}},
        ModeCase{{"halvex", "--help", "--version"}, {Kind::Normal, "", "Halvex"}},
        ModeCase{{"halvex", "--version", "extra"}, {Kind::Normal, "", "Halvex"}},
        ModeCase{{"halvex", "extra", "--help"}, {Kind::Normal, "", "Halvex"}},
        ModeCase{{"--help"}, {Kind::Normal, "", "Halvex"}},
        ModeCase{{"--version", "--help"}, {Kind::Help, "", "Halvex"}},
        ModeCase{{"halvex", "--Help"}, {Kind::Normal, "", "Halvex"}},
        ModeCase{{"halvex", "-h"}, {Kind::Normal, "", "Halvex"}},
        ModeCase{{"halvex", "--version=1"}, {Kind::Normal, "", "Halvex"}},
        ModeCase{{"halvex", "--help", "--ui-smoke"}, {Kind::Smoke, "", "Halvex"}},
        ModeCase{{"--ui-smoke", "--help"}, {Kind::Smoke, "", "Halvex"}},
        ModeCase{{"halvex", "--viewer", "--help"}, {Kind::Viewer, "--help", "Halvex"}},
        ModeCase{{"halvex", "--help", "--viewer", kUrl}, {Kind::Viewer, kUrl, "Halvex"}},
        ModeCase{{"halvex", "--version", "--offer-browser-portal"}, {Kind::PortalOffer, "", "Halvex"}},
        // Unknown options are ignored, not refused: the program starts as it would without them.
        ModeCase{{"halvex", "--no-such-option"}, {Kind::Normal, "", "Halvex"}},
        ModeCase{{"halvex", "-x", "--verbose", "file.txt"}, {Kind::Normal, "", "Halvex"}}));

}  // namespace
}  // namespace hx
