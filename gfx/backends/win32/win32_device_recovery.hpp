// Getting a lost display device back (Direct3D 9's lost and not-reset
// states), written against a small interface so that its steps are tested
// where no such device exists.
#pragma once

namespace gfx::detail {

// What the device says of itself now.
enum class DeviceLevel {
    Ready,       // it can draw
    Lost,        // another program has the display: wait
    NeedsReset,  // the display is back; the device must be reset first
    Failed,      // anything else: try again later
};

// Device has: DeviceLevel level(); void drop_surface(); bool reset();
// bool has_surface(); bool make_surface().
//
// True once the device can draw again: reset where it needs one, and its
// page surface made again where it lacks one (a reset device can still
// refuse it, and a device that says Ready without a surface would show
// nothing for good). A new surface holds nothing, so every row must then be
// sent again. False leaves the device lost; the caller tries again later.
template <class Device>
bool restore_device(Device& device) {
    switch (device.level()) {
        case DeviceLevel::Lost:
        case DeviceLevel::Failed:
            return false;
        case DeviceLevel::NeedsReset:
            device.drop_surface();
            if (!device.reset()) return false;
            break;
        case DeviceLevel::Ready:
            break;
    }
    return device.has_surface() || device.make_surface();
}

}  // namespace gfx::detail
