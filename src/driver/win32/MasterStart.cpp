#include "driver/win32/MasterStart.h"

#include <cstdint>
#include <string>

#include "state/ServerList.h"
#include "platform/Trace.h"
#include "settings/win32/RegKeyHandler.h"
#include "transport/MasterLink.h"

bool startMasterLink() {
    // Held whole rather than in a 100-character text: a cut address would name another host.
    const std::string address = FindMasterAddress();
    settings.WriteProfileStringA("ELKServerIP2", address.c_str());
    std::string host;
    uint16_t port = 0;
    if (!SplitAddress(address.c_str(), kMasterPort, host, port)) {
        platform::Trace("No master server address\r\n");
        return false;
    }
    masterLink.SetServerHost(host.c_str());
    masterLink.SetServerPort(port);
    masterLink.Start(OnMasterDatagram);
    return true;
}
