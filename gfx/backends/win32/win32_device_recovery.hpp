// Getting a lost display device back (Direct3D 9's lost, not-reset and
// failed states), written against a small interface so that its steps are
// tested where no such device exists.
#pragma once

namespace gfx::detail {

// What the device says of itself now.
enum class DeviceLevel {
    Ready,       // it can draw
    Lost,        // another program has the display: wait
    NeedsReset,  // the display is back; the device must be reset first
    Broken,      // anything else (a driver failure or reset): only a new device draws again
};

// How one step towards drawing again went.
enum class DeviceStep {
    Done,
    NotNow,   // the display is taken (lost again): try again later
    Refused,  // this device, or this parameter set, will not do
};

// Where a restore attempt ended.
enum class DeviceRecovery {
    Restored,  // it draws again; its new surface holds nothing: send every row again
    Waiting,   // still lost: try again later
    GaveUp,    // no device can be made: the back end must give the display up
};

// A new device refused this many times in a row gives up: at one attempt
// every 300 ms, about 9 s. A driver that is resetting, or short of video
// memory for a moment, refuses for a while and then takes; one that keeps
// refusing will not.
inline constexpr int new_device_refusals_to_give_up = 30;

// Device has: DeviceLevel level(); void drop_surface(); DeviceStep reset();
// DeviceStep make_device(); bool has_surface(); bool make_surface().
// reset() and make_device() read the display's mode again first: it may have
// changed while the program was away (a full-screen device keeps the mode it
// was made for, and a reset or a new device in the old one is refused).
//
// One attempt: a lost device waits; a device to be reset is reset, and a
// refused reset makes a new device; a broken device is replaced by a new one.
// A device that will draw again gets its page surface made again where it
// lacks one (a reset device can still refuse it, and a device that says Ready
// without a surface would show nothing for good; a refusal waits). A new
// device that cannot be made waits too, counted in `refusals` (the caller
// keeps it from one attempt to the next, 0 at first); at
// new_device_refusals_to_give_up refusals in a row it gives up. A device
// made, or restored, sets the count back to 0.
template <class Device>
DeviceRecovery restore_device(Device& device, int& refusals) {
    bool replace = false;
    switch (device.level()) {
        case DeviceLevel::Lost:
            return DeviceRecovery::Waiting;
        case DeviceLevel::NeedsReset:
            device.drop_surface();
            switch (device.reset()) {
                case DeviceStep::Done:
                    break;
                case DeviceStep::NotNow:
                    return DeviceRecovery::Waiting;
                case DeviceStep::Refused:
                    replace = true;
                    break;
            }
            break;
        case DeviceLevel::Broken:
            replace = true;
            break;
        case DeviceLevel::Ready:
            break;
    }
    if (replace) {
        device.drop_surface();
        switch (device.make_device()) {
            case DeviceStep::Done:
                refusals = 0;
                break;
            case DeviceStep::NotNow:
                return DeviceRecovery::Waiting;
            case DeviceStep::Refused:
                return ++refusals >= new_device_refusals_to_give_up ? DeviceRecovery::GaveUp : DeviceRecovery::Waiting;
        }
    }
    if (!device.has_surface() && !device.make_surface()) return DeviceRecovery::Waiting;
    refusals = 0;
    return DeviceRecovery::Restored;
}

}  // namespace gfx::detail
