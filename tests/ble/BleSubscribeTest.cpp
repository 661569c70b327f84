// The notify characteristic, the subscription and its watchdog, the
// keep-alive, and link loss with reconnect.
#include "ble/BleFixture.h"

using namespace ble_test;

// The fixture with one helper of its own, KeepAliveFailsTwice, run once for each case of the
// keep-alive report test.
class BleSubscribe : public BleFixture {
protected:
    void KeepAliveFailsTwice(const char* how, const std::string& cause);
};

TEST_F(BleSubscribe, TheNotifyCharacteristicIsChosenByUuidFirstThenBy2902) {
    struct TCase {
        const char* Name;
        std::vector<TSimServiceSetup> Services;
        QString Chosen;  // empty: none, and the status says why
        QString Why = QStringLiteral("Connected - no notify characteristic");
    } cases[] = {
        {"FFE1 only", {{Ffe0, {{Ffe1, {Cccd}}}}}, Ffe1},
        {"FFE7 before FFE1 in one service", {{Ffe0, {{Ffe7, {}}, {Ffe1, {Cccd}}}}}, Ffe7},
        {"2902 in service 1, FFE7 in service 2",
         {{Fff0, {{Fff1, {Cccd}}}}, {Ffe0, {{Ffe7, {}}}}},
         Ffe7},
        {"2902 only", {{Fff0, {{Fff1, {}}, {Ffe0, {Cccd}}}}}, Ffe0},
        {"none of the three", {{Fff0, {{Fff1, {}}}}}, ""},
        // A search that broke off is no proof that the device lacks one.
        {"characteristics that cannot be read",
         {{Fff0, {{Ffe1, {}}}, true}},
         "",
         QStringLiteral("Connected - characteristic search failed: GetCharacteristics failed")},
        {"no services", {}, ""},
    };
    // Each case starts a fresh form on a fresh simulation; CloseForm and FSim.reset() at the
    // loop's end keep one case's device from reaching the next.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FSetup.Devices = {Chronograph()};
        FSetup.Devices[0].Services = c.Services;
        StartFormOffline();
        Connect("KVRN");
        // An empty Chosen means no characteristic is expected: the status then reads Why, which
        // keeps its default no-notify text except where the characteristic search itself broke
        // off.
        if (c.Chosen.isEmpty()) {
            ASSERT_TRUE(WaitFor([&] { return Status() == c.Why; })) << Status().toStdString();
            EXPECT_EQ(Lamp(), Green);
            EXPECT_EQ(State(), TBleState::NoNotify);
            // With nothing to subscribe, neither the connect timeout nor the keep-alive runs,
            // though the lamp stays green.
            EXPECT_FALSE(P::FConnTimeout(Form())->Enabled());
            EXPECT_FALSE(P::FKeepAlive(Form())->Enabled());
            EXPECT_EQ(P::FNotifyCharacteristic(Form()), nullptr);
        } else {
            ASSERT_TRUE(WaitFor([&] { return State() == TBleState::Subscribing; }));
            ASSERT_TRUE(P::FNotifyCharacteristic(Form()));
            EXPECT_EQ(P::FNotifyCharacteristic(Form())->UUID(), StringToGUID(c.Chosen));
            // The characteristic chosen for notifications is also the one the keep-alive writes
            // to.
            EXPECT_EQ(P::FWriteCharacteristic(Form()), P::FNotifyCharacteristic(Form()));
            EXPECT_EQ(P::FConnTimeout(Form())->Interval(), 15000u);
        }
        CloseForm();
        FSim.reset();
    }
}

TEST_F(BleSubscribe, TheSubscriptionWaits300MsThenTheLinkIsUp) {
    FSetup.Devices = {Chronograph()};
    StartFormOffline();
    ConnectToSubscribing();
    EXPECT_EQ(Sim().Subscriptions(0), 0);
    // 299 ms leave the subscription unsent; the one further millisecond reaches 300 and sends it,
    // so the wait is exactly 300 ms.
    FClock->Advance(299);
    QCoreApplication::processEvents();
    EXPECT_EQ(Sim().Subscriptions(0), 0);
    FClock->Advance(1);
    ASSERT_TRUE(WaitFor([&] { return P::FKeepAlive(Form())->Enabled(); }));
    EXPECT_EQ(Sim().Subscriptions(0), 1);
    EXPECT_EQ(State(), TBleState::Linked);
    // Once linked, the 15-second connect timeout is off and the 5-second keep-alive takes over.
    EXPECT_FALSE(P::FConnTimeout(Form())->Enabled());
    EXPECT_EQ(P::FKeepAlive(Form())->Interval(), 5000u);
    EXPECT_EQ(Lamp(), Green);
    EXPECT_EQ(Status(), "Connected");
}

// A device that cannot be remembered still links; the cause goes to the
// standard error.
TEST_F(BleSubscribe, AFailedSaveOfTheDeviceIsReportedAndTheLinkStaysUp) {
    FSetup.Devices = {Chronograph()};
    StartFormOffline();
    // Pointing the settings path into a folder that does not exist makes remembering the device
    // fail.
    P::FIniPath(Form()) = FDir.filePath(QStringLiteral("missing/tarvex.ini"));
    // Capture starts before the link so that the report written during ConnectToLinked is caught.
    testing::internal::CaptureStderr();
    ConnectToLinked();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Bluetooth LE: the device was not remembered: "), std::string::npos) << err;
    EXPECT_NE(err.find("missing/tarvex.ini"), std::string::npos) << err;
    EXPECT_EQ(Status(), "Connected");
    EXPECT_EQ(Lamp(), Green);
}

// A failed keep-alive write, thrown or refused with false, is told once, not
// every five seconds, and again after writes had worked in between.
TEST_F(BleSubscribe, AFailedKeepAliveWriteIsReportedOncePerRun) {
    const struct {
        const char* How;
        std::string Cause;
    } cases[] = {{"fail", "Write failed"}, {"false", "the device refused the write"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.How);
        FSetup.Devices = {Chronograph()};
        StartFormOffline();
        ASSERT_NO_FATAL_FAILURE(KeepAliveFailsTwice(c.How, c.Cause));
        CloseForm();
        FSim.reset();
    }
}

void BleSubscribe::KeepAliveFailsTwice(const char* how, const std::string& cause) {
    ConnectToLinked();
    const std::string failed = "Bluetooth LE: keep-alive write failed: " + cause;
    // Counts every place the failure text appears; searching on from at + 1 finds each report
    // once.
    const auto count = [&](const std::string& err) {
        std::size_t n = 0;
        for (std::size_t at = err.find(failed); at != std::string::npos;
             at = err.find(failed, at + 1))
            ++n;
        return n;
    };
    // Each tick fires the keep-alive and waits for its write to finish, so a behaviour change
    // applies only to the writes after it.
    const auto tick = [&] {
        Fire(P::FKeepAlive(Form()), 5000);
        ASSERT_TRUE(WaitForWorkers());
    };
    testing::internal::CaptureStderr();
    Sim().SetBehaviour(0, [how](TSimDeviceSetup& d) { d.Write = how; });
    // Three failing ticks, one working one, then one failing: the first run of failures reports
    // once, the working write starts a new run, and the last failure reports again, giving a count
    // of 2.
    for (int i = 0; i < 3; ++i) tick();
    Sim().SetBehaviour(0, [](TSimDeviceSetup& d) { d.Write = "ok"; });
    tick();
    Sim().SetBehaviour(0, [how](TSimDeviceSetup& d) { d.Write = how; });
    tick();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(err), 2u) << err;
    EXPECT_EQ(Status(), "Connected");
    EXPECT_TRUE(P::FKeepAlive(Form())->Enabled());
}

// A refused subscription, thrown or returned, is a failed one.
TEST_F(BleSubscribe, AFailedSubscriptionDropsTheLink) {
    const struct {
        const char* How;
        std::string Cause;
    } cases[] = {{"fail", "Subscribe failed"}, {"false", "the device refused the notifications"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.How);
        FSetup.Devices = {Chronograph()};
        FSetup.Devices[0].Subscribe = c.How;
        StartFormOffline();
        ConnectToSubscribing();
        testing::internal::CaptureStderr();
        FClock->Advance(300);
        // The wait's result is kept and the capture ended before ASSERT_TRUE, so a failed wait
        // cannot return with the standard error still captured.
        const bool dropped = WaitFor([&] { return Status() == "Disconnected"; });
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(dropped);
        // The status line has room for its fixed text; the cause goes to
        // the standard error.
        EXPECT_NE(err.find("Bluetooth LE: the subscription failed: " + c.Cause), std::string::npos)
            << err;
        EXPECT_EQ(Lamp(), Red);
        EXPECT_EQ(State(), TBleState::Lost);
        EXPECT_FALSE(P::FKeepAlive(Form())->Enabled());
        // One disconnect of the device: the failed subscription itself ends the link.
        EXPECT_EQ(Sim().Disconnects(0), 1);
        CloseForm();
        FSim.reset();
    }
}

TEST_F(BleSubscribe, ASubscriptionThatHangsEndsAt15Seconds) {
    FSetup.Devices = {Chronograph()};
    FSetup.Devices[0].Subscribe = "hang";
    StartFormOffline();
    ConnectToSubscribing();
    FClock->Advance(300);
    ASSERT_TRUE(WaitFor([&] { return Sim().Blocked() == 1; }));
    // Firing the connect timeout at 15 s while the subscription is blocked ends the attempt.
    Fire(P::FConnTimeout(Form()), 15000);
    EXPECT_EQ(Status(), "Disconnected");
    EXPECT_EQ(Lamp(), Red);
    // The subscription that returns after all belongs to the dead attempt.
    Sim().ReleaseHangs();
    ASSERT_TRUE(WaitFor([&] { return P::FBleWorkers(Form())->Running() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(P::FKeepAlive(Form())->Enabled());
}

TEST_F(BleSubscribe, KeepAliveWritesZeroToTheCharacteristicNeverTwoAtOnce) {
    FSetup.Devices = {Chronograph()};
    StartFormOffline();
    ConnectToLinked();
    Fire(P::FKeepAlive(Form()), 5000);
    // The first write is a single zero byte to FFE1.
    ASSERT_TRUE(WaitFor([&] { return Sim().Writes().size() == 1; }));
    EXPECT_EQ(Sim().Writes()[0].Uuid, Ffe1);
    EXPECT_EQ(Sim().Writes()[0].Bytes, QByteArray(1, '\0'));
    ASSERT_TRUE(WaitForWorkers());

    // A write that stalls: the next ticks wait for it instead of piling up.
    Sim().SetBehaviour(0, [](TSimDeviceSetup& d) { d.Write = "hang"; });
    Fire(P::FKeepAlive(Form()), 5000);
    ASSERT_TRUE(WaitFor([&] { return Sim().Blocked() == 1; }));
    // Three more ticks while the first write is blocked: still one worker running, and the
    // simulation never saw two writes at once.
    for (int i = 0; i < 3; ++i) Fire(P::FKeepAlive(Form()), 5000);
    EXPECT_EQ(P::FBleWorkers(Form())->Running(), 1);
    EXPECT_EQ(Sim().MostWritesAtOnce(), 1);

    Sim().SetBehaviour(0, [](TSimDeviceSetup& d) { d.Write = "ok"; });
    Sim().ReleaseHangs();
    // After the release the stalled write completes as the second; a later tick then writes a
    // third.
    ASSERT_TRUE(WaitFor([&] { return Sim().Writes().size() == 2; }));
    ASSERT_TRUE(WaitForWorkers());
    Fire(P::FKeepAlive(Form()), 5000);
    ASSERT_TRUE(WaitFor([&] { return Sim().Writes().size() == 3; }));
    EXPECT_EQ(Sim().MostWritesAtOnce(), 1);
}

// A link at rest makes no thread per keep-alive: the write goes to a worker
// that waits for work. A worker held by a write that stalls holds up no
// other: the reconnect after a loss still runs on a thread of its own.
TEST_F(BleSubscribe, KeepAlivesAtRestMakeNoThreadsAndAStalledOneHoldsUpNothing) {
    FSetup.Devices = {Chronograph()};
    StartFormOffline();
    ConnectToLinked();
    ASSERT_TRUE(WaitForWorkers());
    TBleWorkers& workers = *P::FBleWorkers(Form());
    // The thread count once linked is the baseline: five keep-alives that each finish must not
    // raise it.
    const int threads = workers.ThreadsStarted();
    for (std::size_t i = 1; i <= 5; ++i) {
        Fire(P::FKeepAlive(Form()), 5000);
        ASSERT_TRUE(WaitFor([&] { return Sim().Writes().size() == i; }));
        ASSERT_TRUE(WaitForWorkers());
    }
    EXPECT_EQ(workers.ThreadsStarted(), threads);

    Sim().SetBehaviour(0, [](TSimDeviceSetup& d) { d.Write = "hang"; });
    Fire(P::FKeepAlive(Form()), 5000);
    ASSERT_TRUE(WaitFor([&] { return Sim().Blocked() == 1; }));
    Sim().DropLink(0, true, false);
    ASSERT_TRUE(WaitFor([&] { return Status() == "Reconnecting..."; }));
    // The layer's loop, the stalled write and the reconnect's pause.
    ASSERT_TRUE(WaitForPause(3));
    FClock->Advance(2000);
    ASSERT_TRUE(WaitFor([&] { return State() == TBleState::Searching; }));
    // The write is still blocked while the reconnect searches, and exactly one thread was started
    // for the reconnect.
    EXPECT_EQ(Sim().Blocked(), 1);
    EXPECT_EQ(workers.ThreadsStarted(), threads + 1);
}

TEST_F(BleSubscribe, TheDeviceLosingTheLinkReconnectsAfterTwoSeconds) {
    FSetup.Devices = {Chronograph()};
    StartFormOffline();
    ConnectToLinked();
    Sim().DropLink(0, true, false);
    ASSERT_TRUE(WaitFor([&] { return Status() == "Reconnecting..."; }));
    EXPECT_EQ(Lamp(), Red);
    EXPECT_FALSE(P::FKeepAlive(Form())->Enabled());
    EXPECT_EQ(State(), TBleState::Lost);

    // Edited during the pause: the reconnect puts the old text back.
    Form().Edit2->SetText("something else");
    ASSERT_TRUE(WaitForPause());
    // At 1999 ms the device is still lost; the last millisecond completes the 2-second pause and
    // the search starts.
    FClock->Advance(1999);
    QCoreApplication::processEvents();
    EXPECT_EQ(State(), TBleState::Lost);
    FClock->Advance(1);
    ASSERT_TRUE(WaitFor([&] { return State() == TBleState::Searching; }));
    // The search field shows the lost device's name again, not the text typed during the pause.
    EXPECT_EQ(Form().Edit2->Text(), "KVRN");
    EXPECT_EQ(Status(), "Connecting...");
    FinishDiscovery();
    ASSERT_TRUE(WaitFor([&] { return State() == TBleState::Subscribing; }));
    // Two connects: the first link and the reconnect.
    EXPECT_EQ(Sim().Connects(0), 2);
}

TEST_F(BleSubscribe, TheComponentReportingTheLossDropsWithoutReconnect) {
    FSetup.Devices = {Chronograph()};
    StartFormOffline();
    ConnectToLinked();
    // Both reports, the component's first: the first one drops the link and
    // the device's then finds nothing to reconnect.
    Sim().DropLink(0, true, true, false);
    ASSERT_TRUE(WaitFor([&] { return Status() == "Disconnected"; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(Lamp(), Red);
    EXPECT_EQ(P::FBleWorkers(Form())->Running(), 0);
    // Two seconds pass, the length of the reconnect pause, and the state and status stay as they
    // were, so no reconnect was scheduled.
    FClock->Advance(2000);
    QCoreApplication::processEvents();
    EXPECT_EQ(State(), TBleState::Lost);
    EXPECT_EQ(Status(), "Disconnected");
}

TEST_F(BleSubscribe, ALossBeforeTheConnectedStepDoesNotReconnect) {
    FSetup.Devices = {Chronograph()};
    FSetup.Devices[0].Connect = "hang";
    StartFormOffline();
    Connect("KVRN");
    ASSERT_TRUE(WaitFor([&] { return Sim().Blocked() == 1; }));
    // The device drops while its connect is still blocked, before the connected step.
    Sim().DropLink(0, true, false);
    ASSERT_TRUE(WaitFor([&] { return State() == TBleState::Lost; }));
    EXPECT_EQ(Lamp(), Red);
    // A loss at this stage ends in Lost without the reconnect status, and the connect timeout is
    // stopped.
    EXPECT_NE(Status(), "Reconnecting...");
    EXPECT_FALSE(P::FConnTimeout(Form())->Enabled());
}

// SCAN during the pause supersedes the lost link's reconnect.
TEST_F(BleSubscribe, ScanDuringTheReconnectPauseCancelsTheReconnect) {
    FSetup.Devices = {Chronograph()};
    StartFormOffline();
    ConnectToLinked();
    Sim().DropLink(0, true, false);
    ASSERT_TRUE(WaitFor([&] { return Status() == "Reconnecting..."; }));
    ASSERT_TRUE(WaitForPause());
    Form().SCAN->Click();
    // Past the pause's end the reconnect's worker ends without connecting; the state stays that of
    // the scan.
    FClock->Advance(2000);
    ASSERT_TRUE(WaitFor([&] { return P::FBleWorkers(Form())->Running() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(State(), TBleState::Scanning);
    FinishDiscovery();
    EXPECT_EQ(Lamp(), Silver);  // the scan ended; nothing connected after it
    // Only the first link's connect: the reconnect never ran.
    EXPECT_EQ(Sim().Connects(0), 1);
}

TEST_F(BleSubscribe, DroppingTwiceDoesNothingTheSecondTime) {
    FSetup.Devices = {Chronograph()};
    StartFormOffline();
    ConnectToLinked();
    Link().SetBleDisconnected();
    // The scan list and the lamp are set to marker values; a second drop that did anything would
    // change them.
    Form().Memo2->Lines()->Assign({"after"});
    Form().Shape1->SetBrushColor(Silver);
    Link().SetBleDisconnected();
    EXPECT_EQ(ScanLines(), QStringList{"after"});
    EXPECT_EQ(Lamp(), Silver);
    // The device saw a single disconnect across both calls.
    EXPECT_EQ(Sim().Disconnects(0), 1);
}
