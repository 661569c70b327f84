// SCAN, CONNECT and closing the form at every step of a connect, through the
// Qt backend (run under the sanitizer build too): nothing crashes, nothing
// of the old attempt touches the new one, and the next CONNECT links.
#include "BlueZFixture.h"

using namespace bluez_test;

namespace {

enum class Step { Searching, Connecting, Pause, Subscribing, Linked };
enum class Press { Scan, Connect, Close };

struct Case {
    Step At;
    Press Action;
};

std::string Name(const ::testing::TestParamInfo<Case>& info) {
    static const char* steps[] = {"Searching", "Connecting", "Pause", "Subscribing", "Linked"};
    static const char* presses[] = {"Scan", "Connect", "Close"};
    return std::string(presses[int(info.param.Action)]) + "While" + steps[int(info.param.At)];
}

std::vector<Case> AllCases() {
    std::vector<Case> cases;
    for (Step s : {Step::Searching, Step::Connecting, Step::Pause, Step::Subscribing, Step::Linked})
        for (Press p : {Press::Scan, Press::Connect, Press::Close}) cases.push_back({s, p});
    return cases;
}

}  // namespace

class BlueZPress : public BlueZFixture, public ::testing::WithParamInterface<Case> {};

TEST_P(BlueZPress, LeavesALinkThatConnectsAgain) {
    const Case c = GetParam();
    AddChronograph();
    StartFormOffline();
    if (c.At == Step::Connecting)
        StandIn().Command(QStringLiteral("connect_mode %1 hang").arg(Kvrn));
    if (c.At == Step::Subscribing)
        StandIn().Command(QStringLiteral("notify_mode %1 hang").arg(Kvrn));
    switch (c.At) {
        case Step::Searching:
            PressConnect(QStringLiteral("KVRN"));
            break;
        case Step::Connecting:
            PressConnect(QStringLiteral("KVRN"));
            ASSERT_TRUE(WaitForEvents(QStringLiteral("CONNECT"), 1));
            break;
        case Step::Pause:
            PressConnect(QStringLiteral("KVRN"));
            ASSERT_TRUE(WaitForSubscribePause());
            break;
        case Step::Subscribing:
            PressConnect(QStringLiteral("KVRN"));
            ASSERT_TRUE(WaitForSubscribePause());
            FClock->Advance(300);
            ASSERT_TRUE(WaitForEvents(QStringLiteral("START_NOTIFY"), 1));
            break;
        case Step::Linked:
            ASSERT_NO_FATAL_FAILURE(ConnectToLinked());
            break;
    }
    switch (c.Action) {
        case Press::Close:
            CloseForm();
            return;
        case Press::Scan:
            Form().SCAN->Click();
            break;
        case Press::Connect:
            PressConnect(QStringLiteral("KVRN"));
            break;
    }
    // The old attempt's pause runs out (it is the only one waiting on the
    // clock) and its calls are answered from now on; none of it may land on
    // what the press began.
    if (c.At == Step::Pause) FClock->Advance(300);
    StandIn().Command(QStringLiteral("connect_mode %1 ok").arg(Kvrn));
    StandIn().Command(QStringLiteral("notify_mode %1 ok").arg(Kvrn));
    const auto seen = [&] {
        return BleStatus().toStdString() + ", state " + std::to_string(int(State())) + ", clock " +
               std::to_string(FClock->NowMs()) + ", waiting " + std::to_string(FClock->Waiters());
    };
    if (c.Action == Press::Scan) {
        // The scan ends the link and, when its search is over, rests.
        ASSERT_TRUE(WaitFor([&] { return State() == TBleState::Idle; }, 30)) << seen();
    } else if (c.At == Step::Connecting) {
        // A connect under way ignores CONNECT; its watchdog ends it.
        EXPECT_EQ(State(), TBleState::Connecting) << seen();
        Fire(P::FConnTimeout(Form()));
        EXPECT_EQ(State(), TBleState::Lost) << seen();
    } else {
        // CONNECT pressed while a link was being made or held connects by
        // itself, through its own subscribe pause, to a link that delivers.
        ASSERT_TRUE(WaitForSubscribePause()) << seen();
        FClock->Advance(300);
        ASSERT_TRUE(WaitForLinked()) << seen();
        EXPECT_EQ(BleStatus(), QStringLiteral("Connected"));
        Notify("6.5\n");
        ASSERT_TRUE(WaitFor([&] { return MemoLines().contains(QStringLiteral("6.5")); })) << seen();
    }
    // And the next CONNECT links too.
    ASSERT_NO_FATAL_FAILURE(ConnectToLinked());
    Notify("7.5\n");
    ASSERT_TRUE(WaitFor([&] { return MemoLines().contains(QStringLiteral("7.5")); }));
}

INSTANTIATE_TEST_SUITE_P(AtEveryStep, BlueZPress, ::testing::ValuesIn(AllCases()), Name);
