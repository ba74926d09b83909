/*
 * Turns a posted XML document into a ScanSettings and checks it against an Offer. ReadScanSettings
 * fills in the defaults first, overrides them element by element, and returns the text of the
 * first problem or an empty string. Elements are found through Child, and their values read
 * through Text and OptionalNumber. ReadRegion comes last and fits the size and offset into the
 * SourceCaps. After a refusal the settings may already hold part of the document, so they count
 * only when the result is empty.
 */
#include "scan_settings.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include <pugixml.hpp>

namespace escl {

const char *ColorModeName(ColorMode mode) {
  switch (mode) {
  case ColorMode::BlackAndWhite1:
    return "BlackAndWhite1";
  case ColorMode::Grayscale8:
    return "Grayscale8";
  case ColorMode::RGB24:
    return "RGB24";
  }
  // Reached only by a value outside the enumerators. With no default in the switch, a compiler can
  // warn when a new mode has no name.
  return "";
}

const char *MimeType(DocumentFormat format) {
  switch (format) {
  case DocumentFormat::Jpeg:
    return "image/jpeg";
  case DocumentFormat::Png:
    return "image/png";
  case DocumentFormat::Pdf:
    return "application/pdf";
  case DocumentFormat::Tiff:
    return "image/tiff";
  }
  return "";
}

namespace {

// An element's name without its namespace prefix. Clients use the usual
// prefixes but need not, so elements are matched by local name.
const char *LocalName(const pugi::xml_node &node) {
  const char *name = node.name();
  const char *colon = std::strrchr(name, ':');
  // Both "escl:Width" and "Width" give "Width".
  return colon != nullptr ? colon + 1 : name;
}

// Looks at direct children only and returns the first match, so a later element of the same name
// is ignored. With no match the result is a null node, which tests false in the callers.
pugi::xml_node Child(const pugi::xml_node &parent, const char *local) {
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element && std::strcmp(LocalName(child), local) == 0) {
      return child;
    }
  }
  return {};
}

// The element's text with the blanks around it dropped.
std::string Text(const pugi::xml_node &node) {
  std::string text = node.child_value();
  const char *blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) {
    return "";
  }
  // For " 300\n" first is 1 and the last non-blank is at 3, so the length is 3 - 1 + 1 = 3.
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// A whole number from 0 to limit, digits only.
bool Number(const std::string &text, int32_t limit, int32_t &value) {
  // Nine digits reach at most 999999999, which fits int32_t, so the parse below cannot overflow.
  // Signs, inner blanks and decimal points are refused; leading zeros are accepted.
  if (text.empty() || text.size() > 9 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  int32_t parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (error != std::errc() || end != text.data() + text.size() || parsed > limit) {
    return false;
  }
  value = parsed;
  return true;
}

// Reads the number element local of parent into value when it is there.
std::string OptionalNumber(const pugi::xml_node &parent, const char *local, int32_t &value) {
  const pugi::xml_node node = Child(parent, local);
  if (!node) {
    // A missing element leaves the default in value, while one that is there but empty is an
    // error, since Number refuses empty text.
    return "";
  }
  if (!Number(Text(node), 1000000, value)) {
    return std::string(local) + " is not a whole number from 0 to 1000000";
  }
  return "";
}

bool Offered(const SourceCaps &caps, int32_t resolution) {
  // A list of resolutions decides alone; the range counts only when the list is empty, and both
  // its ends are included.
  if (!caps.resolutions.empty()) {
    return std::find(caps.resolutions.begin(), caps.resolutions.end(), resolution) !=
           caps.resolutions.end();
  }
  return resolution >= caps.minResolution && resolution <= caps.maxResolution;
}

std::string ReadRegion(const pugi::xml_node &root, const SourceCaps &caps, ScanSettings &settings) {
  const pugi::xml_node regions = Child(root, "ScanRegions");
  if (!regions) {
    return "";
  }
  pugi::xml_node region;
  for (pugi::xml_node child = regions.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) {
      continue;
    }
    if (std::strcmp(LocalName(child), "ScanRegion") != 0) {
      // Child would pass over unknown or repeated elements. This loop visits each one, so a
      // request for several regions is refused instead of being scanned as its first region.
      return std::string("ScanRegions holds ") + LocalName(child);
    }
    if (region) {
      return "more than one ScanRegion";
    }
    region = child;
  }
  if (!region) {
    return "";
  }
  const pugi::xml_node units = Child(region, "ContentRegionUnits");
  // The value is compared as plain text, so the prefix matters here, unlike in element names. A
  // missing element is accepted and the numbers are read in the same unit.
  if (units && Text(units) != "escl:ThreeHundredthsOfInches" &&
      Text(units) != "ThreeHundredthsOfInches") {
    return "ContentRegionUnits is not escl:ThreeHundredthsOfInches";
  }
  for (const auto &[local, field] :
       {std::pair{"XOffset", &settings.xOffset}, std::pair{"YOffset", &settings.yOffset},
        std::pair{"Width", &settings.width}, std::pair{"Height", &settings.height}}) {
    std::string problem = OptionalNumber(region, local, *field);
    if (!problem.empty()) {
      return problem;
    }
  }
  // The width is checked first, so maxWidth - width cannot be negative. With maxWidth 2550 and
  // width 2400 an offset of 150 fits and 151 does not. As the width defaults to maxWidth, an
  // XOffset sent without a Width passes only when it is 0.
  if (settings.width < caps.minWidth || settings.width > caps.maxWidth ||
      settings.xOffset > caps.maxWidth - settings.width) {
    return "the region's width and offset do not fit the scan area of " +
           std::to_string(caps.maxWidth) + " three-hundredths of an inch";
  }
  if (settings.height < caps.minHeight || settings.height > caps.maxHeight ||
      settings.yOffset > caps.maxHeight - settings.height) {
    return "the region's height and offset do not fit the scan area of " +
           std::to_string(caps.maxHeight) + " three-hundredths of an inch";
  }
  return "";
}

} // namespace

std::string ReadScanSettings(const char *data, size_t size, const Offer &offer,
                             ScanSettings &settings) {
  const SourceCaps &caps = offer.caps;
  settings = ScanSettings{};
  settings.source = offer.hasFeeder && !offer.hasPlaten ? InputSource::Feeder : InputSource::Platen;
  // The order of the offered lists carries the defaults: the last colour mode and the first format
  // are taken.
  settings.colorMode = caps.colorModes.empty() ? ColorMode::RGB24 : caps.colorModes.back();
  settings.format = caps.formats.empty() ? DocumentFormat::Jpeg : caps.formats.front();
  settings.xResolution = settings.yResolution = offer.defaultResolution;
  settings.width = caps.maxWidth;
  settings.height = caps.maxHeight;

  pugi::xml_document document;
  // No entities are declared or expanded: a DOCTYPE is refused below.
  const pugi::xml_parse_result parsed =
      document.load_buffer(data, size, pugi::parse_default | pugi::parse_doctype);
  if (!parsed) {
    return std::string("the settings are not well-formed XML: ") + parsed.description();
  }
  pugi::xml_node root;
  // The DOCTYPE appears as a node here only because parse_doctype was passed; with parse_default
  // alone pugixml would skip it and the check would find nothing.
  for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling()) {
    if (node.type() == pugi::node_doctype) {
      return "the settings have a DOCTYPE";
    }
    if (node.type() == pugi::node_element) {
      if (root) {
        return "the settings have more than one root element";
      }
      root = node;
    }
  }
  if (!root || std::strcmp(LocalName(root), "ScanSettings") != 0) {
    return "the document is not a ScanSettings";
  }

  if (const pugi::xml_node source = Child(root, "InputSource")) {
    const std::string text = Text(source);
    if (text == "Platen" && offer.hasPlaten) {
      settings.source = InputSource::Platen;
    } else if ((text == "Feeder" || text == "Adf") && offer.hasFeeder) {
      settings.source = InputSource::Feeder;
    } else {
      return "InputSource '" + text + "' is not offered";
    }
  }
  if (const pugi::xml_node duplex = Child(root, "Duplex")) {
    const std::string text = Text(duplex);
    if (text == "true" || text == "1") {
      // Duplex is refused when asked for, so settings.duplex keeps its false.
      return "duplex scanning is not offered";
    }
    if (text != "false" && text != "0") {
      return "Duplex is not true or false";
    }
  }
  if (const pugi::xml_node mode = Child(root, "ColorMode")) {
    const std::string text = Text(mode);
    bool found = false;
    for (ColorMode offered : caps.colorModes) {
      if (text == ColorModeName(offered)) {
        settings.colorMode = offered;
        found = true;
      }
    }
    if (!found) {
      return "ColorMode '" + text + "' is not offered";
    }
  }
  // DocumentFormatExt is the newer name; either may come, or both.
  for (const char *local : {"DocumentFormat", "DocumentFormatExt"}) {
    // When both elements come, each must be offered, and DocumentFormatExt wins because it is read
    // second.
    if (const pugi::xml_node format = Child(root, local)) {
      const std::string text = Text(format);
      bool found = false;
      for (DocumentFormat offered : caps.formats) {
        if (text == MimeType(offered)) {
          settings.format = offered;
          found = true;
        }
      }
      if (!found) {
        return std::string(local) + " '" + text + "' is not offered";
      }
    }
  }
  for (const auto &[local, field] : {std::pair{"XResolution", &settings.xResolution},
                                     std::pair{"YResolution", &settings.yResolution}}) {
    std::string problem = OptionalNumber(root, local, *field);
    if (!problem.empty()) {
      return problem;
    }
    // This check also runs when the element is missing, so the default resolution has to be one
    // that is offered.
    if (!Offered(caps, *field)) {
      return std::string(local) + " " + std::to_string(*field) + " is not offered";
    }
  }
  // Both start from the same default, so with a default of 200 a request that gives only
  // XResolution 300 ends here.
  if (settings.xResolution != settings.yResolution) {
    return "XResolution and YResolution differ";
  }
  return ReadRegion(root, caps, settings);
}

} // namespace escl
