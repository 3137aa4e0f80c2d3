// The machine's keys: sequences of keystrokes, the actions they call and
// the keys that go on to the program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/machine_keys.h"
#include "machine/keyboard.h"

namespace {

using machine_keyboard::char_scan;
using machine_keyboard::keystroke;
using ::testing::HasSubstr;

// Every action called, as text ("pause 1", "speed 2/1", "seek -10").
std::vector<std::string> called;

// The entries are matched to the struct's members by position, so their order must follow its
// declaration. The lambdas capture nothing and share the list above.
const machine_key_actions recording = {
    [](bool paused) { called.push_back("pause " + std::to_string(paused)); },
    [] { called.push_back("step"); },
    [](unsigned n, unsigned d) { called.push_back("speed " + std::to_string(n) + "/" + std::to_string(d)); },
    [](int seconds) { called.push_back("seek " + std::to_string(seconds)); },
    [] { called.push_back("start"); },
    [] { called.push_back("status"); },
    [] { called.push_back("help"); },
    [] { called.push_back("quit"); },
};

// The keystroke that types `c` (Ctrl-A for '\1').
std::uint16_t key(char c) { return keystroke(char_scan(c), static_cast<std::uint8_t>(c)); }
constexpr char CTRL_A = '\1';

// The actions and the passed keys are kept apart: a sequence states both what the machine did and
// what the program still received.
struct sequence_case {
    const char* name;
    std::string keys;
    std::vector<std::string> actions;
    std::vector<std::uint16_t> to_program;
};

class MachineKeySequences : public ::testing::TestWithParam<sequence_case> {};

TEST_P(MachineKeySequences, CallTheActionsAndPassTheRestOn) {
    const sequence_case& c = GetParam();
    // The list is global and would still hold the actions of the previous case.
    called.clear();
    machine_keys_install(&recording);
    std::vector<std::uint16_t> passed;
    // A key goes to the program only when the machine does not take it. The prefix, the key after
    // it and an unknown key there are all taken.
    for (char k : c.keys)
        if (!machine_keys_take(key(k))) passed.push_back(key(k));
    EXPECT_EQ(called, c.actions);
    EXPECT_EQ(passed, c.to_program);
}

// A string rather than a character, so that adding a literal joins text; a character plus a
// literal would be pointer arithmetic.
const std::string A(1, CTRL_A);
// Stepping a running machine pauses it first; the second step finds it paused and sends no other
// pause. "=" acts like "+", sparing the shift key. In the last case the first q follows the prefix
// and is swallowed, while the second reaches the program.
INSTANTIATE_TEST_SUITE_P(
    Keys, MachineKeySequences,
    ::testing::Values(
        sequence_case{"OrdinaryKeysAreTheProgramsOwn", "ax.", {}, {key('a'), key('x'), key('.')}},
        sequence_case{"PauseAndResume", A + " " + A + " ", {"pause 1", "pause 0"}, {}},
        sequence_case{"StepPausesFirst", A + "." + A + ".", {"pause 1", "step", "step"}, {}},
        sequence_case{"SpeedsUpToTheTableEnds",
                      A + "+" + A + "=" + A + "-" + A + "-" + A + "-" + A + "-",
                      {"speed 2/1", "speed 4/1", "speed 2/1", "speed 1/1", "speed 1/2", "speed 1/4"},
                      {}},
        sequence_case{"Seeks",
                      A + "[" + A + "]" + A + "{" + A + "}" + A + "0",
                      {"seek -10", "seek 10", "seek -60", "seek 60", "start"},
                      {}},
        sequence_case{"StatusHelpQuit", A + "s" + A + "h" + A + "?" + A + "x", {"status", "help", "help", "quit"}, {}},
        sequence_case{"CtrlACtrlATypesOneCtrlA", A + A + "a", {}, {key(CTRL_A), key('a')}},
        sequence_case{"AnUnknownKeyDoesNothing", A + "q" + "q", {}, {key('q')}}),
    [](const ::testing::TestParamInfo<sequence_case>& info) { return info.param.name; });

TEST(MachineKeys, TheStatusLineFollowsThePrefixThePauseAndUnknownKeys) {
    machine_keys_install(&recording);
    EXPECT_STREQ(machine_keys_status(), "");
    // Being taken means the program never sees the prefix; the status line is the visible sign
    // that a second key is awaited.
    EXPECT_TRUE(machine_keys_take(key(CTRL_A)));
    EXPECT_THAT(machine_keys_status(), HasSubstr("Ctrl-A"));
    EXPECT_TRUE(machine_keys_take(key('q')));
    EXPECT_STREQ(machine_keys_status(), "Ctrl-A q: unknown; Ctrl-A h for help");
    // The message goes with the next key; the pause stays on the line.
    machine_keys_take(key(CTRL_A));
    machine_keys_take(key(' '));
    EXPECT_TRUE(machine_keys_paused());
    EXPECT_THAT(machine_keys_status(), HasSubstr("paused"));
    // An extended key after the prefix is unknown too, not the program's.
    machine_keys_take(key(CTRL_A));
    // A function key has no character to name, yet after the prefix it must still be taken.
    EXPECT_TRUE(machine_keys_take(machine_keyboard::extended(machine_keyboard::function_key_scan(1))));
    EXPECT_THAT(machine_keys_status(), HasSubstr("unknown"));
    // Ctrl-A is the character code 1 with the scan code of A.
    EXPECT_EQ(MACHINE_PREFIX_KEY, key(CTRL_A));
}

TEST(MachineKeys, SpeedsStopAtTheirEndsAndSaySo) {
    // Installing no actions at all is allowed; the keys still change the speed and the status
    // line.
    machine_keys_install(nullptr);
    // More presses than there are steps up to x64, so the last ones meet the end of the table and
    // must leave the speed there.
    for (int i = 0; i < 12; ++i) {
        machine_keys_take(key(CTRL_A));
        machine_keys_take(key('+'));
    }
    EXPECT_STREQ(machine_keys_speed().text, "x64");
    EXPECT_THAT(machine_keys_status(), HasSubstr("fastest"));
    // Installing again starts over, which puts the speed back to x1. The tests rely on this to be
    // independent of each other.
    machine_keys_install(nullptr);
    EXPECT_STREQ(machine_keys_speed().text, "x1");
    EXPECT_THAT(machine_keys_help(), HasSubstr("Ctrl-A"));
}

}  // namespace
