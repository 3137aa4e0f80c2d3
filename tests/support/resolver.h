// For tests that name hosts: host names looked up without leaving the
// process, whatever the machine's resolver would say.
#pragma once

#include <netdb.h>

#include <string>
#include <vector>

#include "lines/net_lines.h"

// While in scope, every host name lookup fails as a name no server knows
// does, and the names asked for are kept.
class unknown_names_resolver {
public:
    unknown_names_resolver() : previous_(net_resolver) {
        asked().clear();
        net_resolver = &resolve;
    }
    ~unknown_names_resolver() { net_resolver = previous_; }
    unknown_names_resolver(const unknown_names_resolver&) = delete;
    unknown_names_resolver& operator=(const unknown_names_resolver&) = delete;

    // The host names looked up so far, in order.
    static std::vector<std::string>& asked() {
        static std::vector<std::string> names;
        return names;
    }

private:
    static int resolve(const char* host, const char*, const addrinfo*, addrinfo** found) {
        asked().push_back(host != nullptr ? host : "");
        *found = nullptr;
        return EAI_NONAME;
    }

    net_resolver_fn previous_;
};
