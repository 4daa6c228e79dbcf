// ipconfig: the machine's IPv4 addresses in the shape of the Windows tool, one adapter after the
// other, each address line ("label : address") before its mask. The loopback adapter is left out, as
// Windows leaves it out.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <iostream>
#include <string>
#include <vector>

#include "tools.h"

namespace runner::standins {

namespace {

struct Adapter {
  std::string name;
  std::vector<std::pair<std::string, std::string>> addresses;  // address, mask
};

std::string Dotted(const sockaddr* address) {
  if (address == nullptr || address->sa_family != AF_INET) return {};
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  return text;
}

std::vector<Adapter> Adapters() {
  std::vector<Adapter> adapters;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return adapters;
  for (ifaddrs* item = list; item != nullptr; item = item->ifa_next) {
    if (item->ifa_addr == nullptr || item->ifa_addr->sa_family != AF_INET) continue;
    if ((item->ifa_flags & IFF_LOOPBACK) != 0) continue;
    Adapter* adapter = nullptr;
    for (Adapter& known : adapters) {
      if (known.name == item->ifa_name) adapter = &known;
    }
    if (adapter == nullptr) {
      adapters.push_back({item->ifa_name, {}});
      adapter = &adapters.back();
    }
    adapter->addresses.emplace_back(Dotted(item->ifa_addr), Dotted(item->ifa_netmask));
  }
  ::freeifaddrs(list);
  return adapters;
}

}  // namespace

int IpconfigMain(const std::vector<std::string>& args) {
  std::cout << "\nWindows IP Configuration\n\n";
  for (const Adapter& adapter : Adapters()) {
    std::cout << "\nEthernet adapter " << adapter.name << ":\n\n"
              << "   Connection-specific DNS Suffix  . :\n";
    for (const auto& [address, mask] : adapter.addresses) {
      std::cout << "   IPv4 Address. . . . . . . . . . . : " << address << "\n"
                << "   Subnet Mask . . . . . . . . . . . : " << mask << "\n";
    }
    std::cout << "   Default Gateway . . . . . . . . . :\n";
  }
  return 0;
}

}  // namespace runner::standins
