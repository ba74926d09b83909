/*
 * Turns a scanner's offer or a status snapshot into a pugixml tree and returns it as UTF-8 text.
 * Both public functions take the same path: Root starts the tree, the Add helpers and InputCaps
 * fill it in the order the elements are to appear, and Saved prints it. Nothing is kept between
 * calls.
 */
#include "documents.h"

#include <sstream>

#include <pugixml.hpp>

#include "isisacq.h"

namespace escl {

namespace {

const char *kScanNamespace = "http://schemas.hp.com/imaging/escl/2011/05/03";
const char *kPwgNamespace = "http://www.pwg.org/schemas/2010/12/sm";
// The TXT record of the mDNS announcement spells the same number as "vers=2.63", so a change here
// has to be made there as well.
const char *kVersion = "2.63";

// The declaration has to go in before the root element, since pugixml writes children in the order
// they were appended. The returned node is only a handle into document and is invalid once that is
// gone.
pugi::xml_node Root(pugi::xml_document &document, const char *name) {
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  pugi::xml_node root = document.append_child(name);
  root.append_attribute("xmlns:scan") = kScanNamespace;
  root.append_attribute("xmlns:pwg") = kPwgNamespace;
  root.append_child("pwg:Version").text() = kVersion;
  return root;
}

void Add(pugi::xml_node parent, const char *name, const std::string &text) {
  parent.append_child(name).text() = text.c_str();
}

// A literal 0 lands here and not in the text overload, because an integer conversion beats
// building a std::string from a null pointer constant.
void Add(pugi::xml_node parent, const char *name, int64_t value) {
  parent.append_child(name).text() = static_cast<long long>(value);
}

// The output encoding has to agree with the one Root wrote into the declaration.
std::string Saved(const pugi::xml_document &document) {
  std::ostringstream out;
  document.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
  return out.str();
}

void InputCaps(pugi::xml_node parent, const char *name, const SourceCaps &caps) {
  pugi::xml_node input = parent.append_child(name);
  Add(input, "scan:MinWidth", caps.minWidth);
  Add(input, "scan:MaxWidth", caps.maxWidth);
  Add(input, "scan:MinHeight", caps.minHeight);
  Add(input, "scan:MaxHeight", caps.maxHeight);
  Add(input, "scan:MaxScanRegions", 1);
  pugi::xml_node profile =
      input.append_child("scan:SettingProfiles").append_child("scan:SettingProfile");
  pugi::xml_node modes = profile.append_child("scan:ColorModes");
  for (ColorMode mode : caps.colorModes) {
    Add(modes, "scan:ColorMode", ColorModeName(mode));
  }
  pugi::xml_node formats = profile.append_child("scan:DocumentFormats");
  for (DocumentFormat format : caps.formats) {
    Add(formats, "pwg:DocumentFormat", MimeType(format));
  }
  // A second loop, not a second Add in the first, keeps the pwg elements together ahead of the
  // scan ones: pwg JPEG, pwg PNG, scan JPEG, scan PNG.
  for (DocumentFormat format : caps.formats) {
    Add(formats, "scan:DocumentFormatExt", MimeType(format));
  }
  pugi::xml_node resolutions =
      profile.append_child("scan:SupportedResolutions").append_child("scan:DiscreteResolutions");
  for (int32_t dpi : caps.resolutions) {
    pugi::xml_node resolution = resolutions.append_child("scan:DiscreteResolution");
    Add(resolution, "scan:XResolution", dpi);
    Add(resolution, "scan:YResolution", dpi);
  }
  pugi::xml_node spaces = profile.append_child("scan:ColorSpaces");
  Add(spaces, "scan:ColorSpace", "RGB");
  pugi::xml_node intents = input.append_child("scan:SupportedIntents");
  for (const char *intent : {"Document", "TextAndGraphic", "Photo", "Preview"}) {
    Add(intents, "scan:Intent", intent);
  }
  // The last entry counts as the best, so the list has to run from low to high: 100, 200, 300
  // gives 300. back() on an empty vector is undefined, hence the fallback.
  const int32_t best = caps.resolutions.empty() ? caps.maxResolution : caps.resolutions.back();
  Add(input, "scan:MaxOpticalXResolution", best);
  Add(input, "scan:MaxOpticalYResolution", best);
  for (const char *margin : {"scan:RiskyLeftMargin", "scan:RiskyRightMargin", "scan:RiskyTopMargin",
                             "scan:RiskyBottomMargin"}) {
    Add(input, margin, 0);
  }
}

const char *StateName(JobState state) {
  switch (state) {
  case JobState::Processing:
    return "Processing";
  case JobState::Completed:
    return "Completed";
  case JobState::Canceled:
    return "Canceled";
  case JobState::Aborted:
    return "Aborted";
  }
  return "";
}

// Null means there is no feeder state to report; StatusXml then leaves the element out.
const char *AdfName(AdfState state) {
  switch (state) {
  case AdfState::Loaded:
    return "ScannerAdfLoaded";
  case AdfState::Empty:
    return "ScannerAdfEmpty";
  case AdfState::Processing:
    return "ScannerAdfProcessing";
  case AdfState::Jam:
    return "ScannerAdfJam";
  case AdfState::DoorOpen:
    return "ScannerAdfDoorOpen";
  case AdfState::None:
    break;
  }
  return nullptr;
}

} // namespace

std::string CapabilitiesXml(const Scanner &scanner, const std::string &base) {
  pugi::xml_document document;
  pugi::xml_node root = Root(document, "scan:ScannerCapabilities");
  Add(root, "pwg:MakeAndModel", scanner.name());
  Add(root, "pwg:SerialNumber", scanner.uuid().substr(0, 8));
  Add(root, "scan:UUID", scanner.uuid());
  Add(root, "scan:AdminURI", base);
  Add(root, "scan:Manufacturer", "isisacq");
  Add(root, "scan:FirmwareVersion", D_ISISVersion(nullptr));
  const Offer &offer = scanner.offer();
  // Platen and feeder are described from the same caps, so a limit that differs between them
  // cannot be expressed here.
  if (offer.hasPlaten) {
    InputCaps(root.append_child("scan:Platen"), "scan:PlatenInputCaps", offer.caps);
  }
  if (offer.hasFeeder) {
    pugi::xml_node adf = root.append_child("scan:Adf");
    InputCaps(adf, "scan:AdfSimplexInputCaps", offer.caps);
    Add(adf.append_child("scan:AdfOptions"), "scan:AdfOption", "DetectPaperLoaded");
  }
  return Saved(document);
}

std::string StatusXml(const Scanner::Status &status, const std::string &base) {
  pugi::xml_document document;
  pugi::xml_node root = Root(document, "scan:ScannerStatus");
  Add(root, "pwg:State", status.busy ? "Processing" : "Idle");
  if (const char *adf = AdfName(status.adf)) {
    Add(root, "scan:AdfState", adf);
  }
  if (!status.jobs.empty()) {
    pugi::xml_node jobs = root.append_child("scan:Jobs");
    for (const Scanner::JobInfo &job : status.jobs) {
      pugi::xml_node info = jobs.append_child("scan:JobInfo");
      // For the second scanner base is "/eSCL/2/", so the address is "/eSCL/2/ScanJobs/" and the
      // id, the form HttpServer routes back to that scanner.
      Add(info, "pwg:JobUri", base + "ScanJobs/" + job.id);
      Add(info, "pwg:JobUuid", job.id);
      Add(info, "scan:Age", job.age);
      Add(info, "pwg:ImagesCompleted", job.imagesCompleted);
      // Pages scanned but not yet fetched: 3 completed and 1 transferred leave 2.
      Add(info, "pwg:ImagesToTransfer", job.imagesCompleted - job.imagesTransferred);
      Add(info, "pwg:JobState", StateName(job.state));
      Add(info.append_child("pwg:JobStateReasons"), "pwg:JobStateReason", job.reason);
    }
  }
  return Saved(document);
}

} // namespace escl
