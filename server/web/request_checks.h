// Checks every request to the web page and its API passes before it is
// answered: a Host that names this server (a page of another site that got
// its name pointed here cannot read from it), and for the requests that
// change something, a sender of the same origin (no page of another site can
// start a scan or delete a page).
#ifndef WEB_REQUEST_CHECKS_H
#define WEB_REQUEST_CHECKS_H

#include <string>

#include "http_server.h"

namespace web {

// The Host header is an IP address, "localhost" or this machine's name
// (with or without ".local"), with or without a port.
bool HostAllowed(const char *host, const std::string &machineName);

// "" when a POST or DELETE may go on; else why not. A browser names the
// origin of a request (Origin, Sec-Fetch-Site); a request that names none
// comes from a program such as curl, which no other site can make a
// browser send.
std::string SameOrigin(const escl::OtherRequest &request);

// A path segment made only of the characters allowed, of a length from 1
// to most.
bool PlainSegment(const std::string &segment, const char *allowed, size_t most);

} // namespace web

#endif
