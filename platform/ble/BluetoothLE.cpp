/*
 * Ties the component to its backend and carries every backend report onto the main thread. The
 * constructor takes the test factory when one is set, otherwise CreateBleBackend, and registers
 * the component as the backend's event sink. The blocking calls check the backend and their
 * arguments and then pass straight through. Each report is wrapped by Raise in a queued call that
 * holds the component only weakly through FSelf, so a destroyed component ignores events already
 * queued. Notifications also wait in a numbered queue, which lets closing deliver them before
 * their queued events run.
 */
#include "platform/ble/BluetoothLE.h"

#include <algorithm>
#include <limits>

#include <QCoreApplication>
#include <QMetaObject>

#include "platform/core/Exception.h"
#include "platform/ui/Forms.h"

TGUID StringToGUID(const QString& text) {
    QString t = text.trimmed();
    // A bare form is wrapped in braces before parsing; a text that already starts with a brace is
    // passed as it stands.
    if (!t.startsWith(QLatin1Char('{'))) t = QLatin1Char('{') + t + QLatin1Char('}');
    return QUuid::fromString(t);
}

bool IsEqualGUID(const TGUID& a, const TGUID& b) {
    return a == b;
}

TBytes TBluetoothGattCharacteristic::GetValue() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FReceived;
}

void TBluetoothGattCharacteristic::SetValue(const TBytes& value) {
    std::lock_guard<std::mutex> lock(FMutex);
    FToWrite = value;
}

TBytes TBluetoothGattCharacteristic::ValueToWrite() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FToWrite;
}

void TBluetoothGattCharacteristic::SetReceivedValue(const TBytes& value) {
    std::lock_guard<std::mutex> lock(FMutex);
    FReceived = value;
}

QString TBluetoothLEDevice::DeviceName() const {
    std::lock_guard<std::mutex> lock(FNameMutex);
    return FName;
}

void TBluetoothLEDevice::SetDeviceName(const QString& name) {
    std::lock_guard<std::mutex> lock(FNameMutex);
    FName = name;
}

void TBluetoothLEDevice::SetOnConnect(TNotifyEvent handler) {
    std::lock_guard<std::mutex> lock(FHandlersMutex);
    FOnConnect = std::move(handler);
}

void TBluetoothLEDevice::SetOnDisconnect(TNotifyEvent handler) {
    std::lock_guard<std::mutex> lock(FHandlersMutex);
    FOnDisconnect = std::move(handler);
}

void TBluetoothLEDevice::RaiseConnect() {
    TNotifyEvent handler;
    {
        std::lock_guard<std::mutex> lock(FHandlersMutex);
        handler = FOnConnect;
    }
    if (handler) handler(this);
}

void TBluetoothLEDevice::RaiseDisconnect() {
    TNotifyEvent handler;
    {
        std::lock_guard<std::mutex> lock(FHandlersMutex);
        handler = FOnDisconnect;
    }
    if (handler) handler(this);
}

namespace {

std::mutex FactoryMutex;
std::function<std::shared_ptr<TBleBackend>()> TestFactory;

}  // namespace

void SetBleBackendFactoryForTesting(std::function<std::shared_ptr<TBleBackend>()> factory) {
    std::lock_guard<std::mutex> lock(FactoryMutex);
    TestFactory = std::move(factory);
}

TBluetoothLE::TBluetoothLE(TComponent* owner)
    : TComponent(owner), FSelf(std::make_shared<TBluetoothLE*>(this)) {
    std::function<std::shared_ptr<TBleBackend>()> factory;
    {
        std::lock_guard<std::mutex> lock(FactoryMutex);
        factory = TestFactory;
    }
    FBackend = factory ? factory() : CreateBleBackend();
    if (FBackend) FBackend->SetEvents(this);
}

TBluetoothLE::~TBluetoothLE() {
    // Reset first, so that events still queued find the weak pointer expired; Cancel then releases
    // blocked calls, and detaching stops later reports to this object.
    FSelf.reset();
    if (FBackend) {
        FBackend->Cancel();
        FBackend->SetEvents(nullptr);
    }
}

TBluetoothManager* TBluetoothLE::GetCurrentManager() const {
    // One empty manager serves every component; only whether the pointer is null carries meaning.
    static TBluetoothManager manager;
    return FBackend && FBackend->HasAdapter() ? &manager : nullptr;
}

bool TBluetoothLE::AdapterKnown() const {
    // Without a backend no adapter report will ever come, so the answer counts as known.
    return !FBackend || FBackend->AdapterState() != TBleAdapterState::Unknown;
}

bool TBluetoothLE::DiscoverDevices(int timeoutMs) {
    if (!FBackend || !FBackend->HasAdapter()) return false;
    // Devices from an earlier discovery are dropped. The new tag makes that earlier discovery's
    // end, if still queued, do nothing: while tag 3 runs, a new discovery uses 4, and a queued end
    // with tag 3 returns early.
    FDiscovered.clear();
    FBackend->StartDiscovery(timeoutMs, ++FDiscoveryTag);
    return true;
}

bool TBluetoothLE::DiscoverServices(TBluetoothLEDevice* device) {
    if (!FBackend || !device) return false;
    FBackend->DiscoverServices(device);
    return true;
}

TBluetoothGattCharacteristicList TBluetoothLE::GetCharacteristics(TBluetoothGattService* service) {
    if (!FBackend || !service) return {};
    return FBackend->GetCharacteristics(service);
}

TBluetoothGattDescriptorList TBluetoothLE::GetDescriptors(
    TBluetoothGattCharacteristic* characteristic) {
    if (!FBackend || !characteristic) return {};
    return FBackend->GetDescriptors(characteristic);
}

bool TBluetoothLE::SubscribeToCharacteristic(TBluetoothLEDevice* device,
                                             TBluetoothGattCharacteristic* characteristic) {
    if (!FBackend || !device || !characteristic) return false;
    return FBackend->Subscribe(device, characteristic);
}

bool TBluetoothLE::WriteCharacteristic(TBluetoothLEDevice* device,
                                       TBluetoothGattCharacteristic* characteristic) {
    if (!FBackend || !device || !characteristic) return false;
    return FBackend->Write(device, characteristic);
}

void TBluetoothLE::CancelPendingCalls() {
    if (FBackend) FBackend->Cancel();
}

void TBluetoothLE::Raise(std::function<void(TBluetoothLE*)> event) {
    std::weak_ptr<TBluetoothLE*> self = FSelf;
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no queue to carry the event, so it is dropped.
    if (!app) return;
    // Always through the main thread's queue, also when the backend reports
    // on the main thread: events then keep their order with the steps that
    // workers queue, and a handler never runs inside a backend call.
    QMetaObject::invokeMethod(
        app,
        [self, event = std::move(event)] {
            RunGuarded([&] {
                // An expired weak pointer means the component was destroyed after queuing, and the
                // event is skipped.
                if (auto alive = self.lock()) event(*alive);
            });
        },
        Qt::QueuedConnection);
}

void TBluetoothLE::DeviceDiscovered(TBluetoothLEDevice* device, int rssi) {
    Raise([device, rssi](TBluetoothLE* ble) {
        // A device seen in several adverts is listed once, but OnDiscoverLEDevice still fires for
        // each advert, with its rssi and empty advert bytes.
        if (std::find(ble->FDiscovered.begin(), ble->FDiscovered.end(), device) ==
            ble->FDiscovered.end())
            ble->FDiscovered.push_back(device);
        if (ble->OnDiscoverLEDevice) ble->OnDiscoverLEDevice(ble, device, rssi, TBytes());
    });
}

void TBluetoothLE::DiscoveryFinished(std::uint64_t tag) {
    Raise([tag](TBluetoothLE* ble) {
        // A discovery stopped for a newer one: its end was on its way when
        // the newer one started, and must not end that one too.
        if (tag != ble->FDiscoveryTag) return;
        if (ble->OnEndDiscoverDevices) ble->OnEndDiscoverDevices(ble, ble->FDiscovered);
    });
}

void TBluetoothLE::ServicesDiscovered(TBluetoothLEDevice* /*device*/,
                                      const TBluetoothGattServiceList& services) {
    Raise([services](TBluetoothLE* ble) {
        // The list lives in the queued event only: give it a home that
        // outlives the call, until the next list replaces it.
        ble->FServiceList = std::make_shared<TBluetoothGattServiceList>(services);
        if (ble->OnServicesDiscovered) ble->OnServicesDiscovered(ble, ble->FServiceList.get());
    });
}

void TBluetoothLE::CharacteristicValue(TBluetoothGattCharacteristic* characteristic,
                                       const TBytes& value, TBluetoothGattStatus status) {
    // Kept here until delivered, so that closing can take what came before
    // it without running anything else of the main thread's queue.
    std::uint64_t number;
    {
        std::lock_guard<std::mutex> lock(FNotificationsMutex);
        // Numbers start at 1 and rise with each notification, so the deque stays sorted by number.
        number = ++FNotificationsReceived;
        FNotifications.push_back({number, characteristic, value, status});
    }
    // Each queued event delivers up to its own number. With 5 and 6 queued, the event for 5
    // delivers only 5, and the event for 6 delivers 6. After DeliverPendingNotifications has taken
    // both, each event finds the deque empty and returns.
    Raise([number](TBluetoothLE* ble) { ble->DeliverNotifications(number); });
}

void TBluetoothLE::DeliverPendingNotifications() {
    // The largest number covers every notification received so far.
    DeliverNotifications(std::numeric_limits<std::uint64_t>::max());
}

void TBluetoothLE::DeliverNotifications(std::uint64_t last) {
    for (;;) {
        TNotification n;
        {
            std::lock_guard<std::mutex> lock(FNotificationsMutex);
            // Only the front entry is taken under the lock; the lock is released before the
            // handler, so the backend thread can add notifications while it runs.
            if (FNotifications.empty() || FNotifications.front().Number > last) return;
            n = std::move(FNotifications.front());
            FNotifications.pop_front();
        }
        // Set on the main thread right before the handler reads it, so each
        // notification is seen with its own bytes.
        if (n.Characteristic) n.Characteristic->SetReceivedValue(n.Value);
        if (OnCharacteristicRead) OnCharacteristicRead(this, n.Characteristic, n.Status);
    }
}

// The backend may report this on any thread; the handler runs later on the main thread.
void TBluetoothLE::DeviceDisconnected(TBluetoothLEDevice* device) {
    Raise([device](TBluetoothLE* ble) {
        if (ble->OnDisconnectDevice) ble->OnDisconnectDevice(ble, device);
    });
}

void TBluetoothLE::AdapterChanged() {
    Raise([](TBluetoothLE* ble) {
        if (ble->OnAdapterChanged) ble->OnAdapterChanged(ble);
    });
}
