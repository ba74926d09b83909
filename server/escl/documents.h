// The XML documents the server answers with.
#ifndef ESCL_DOCUMENTS_H
#define ESCL_DOCUMENTS_H

#include <string>

#include "scanner.h"

namespace escl {

// base: the scanner's path ("/eSCL/"), for the jobs' addresses.
std::string CapabilitiesXml(const Scanner &scanner, const std::string &base);
std::string StatusXml(const Scanner::Status &status, const std::string &base);

} // namespace escl

#endif
