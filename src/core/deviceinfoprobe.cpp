#include "core/deviceinfoprobe.h"

#include <QtGlobal>

#if defined(Q_OS_WIN)
// Defined in the Windows-only probe source, which only the Windows build compiles.
std::unique_ptr<DeviceInfoProbe> createWindowsDeviceInfoProbe();
#else
#include "core/deviceinfoprobe_linux.h"
#endif

std::unique_ptr<DeviceInfoProbe> DeviceInfoProbe::createDefault()
{
#if defined(Q_OS_WIN)
    return createWindowsDeviceInfoProbe();
#else
    return std::make_unique<LinuxDeviceInfoProbe>();
#endif
}
