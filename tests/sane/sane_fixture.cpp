#include "sane_fixture.h"

#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "isis_test_control.h"
#include "virtual_scanner.h"

// The test backend loses its read buffer when a read is made to fail (inside
// libsane, not the bridge): LeakSanitizer is told so in sanitizer builds.
extern "C" __attribute__((visibility("default"))) const char *__lsan_default_suppressions() {
  return "leak:libsane-test.so\n";
}

namespace sane_test {

namespace fs = std::filesystem;

namespace {

// ctest runs every case as a process of its own, side by side: each keeps
// its SANE configuration and settings in a folder of its own, removed when
// it ends.
const fs::path &ProcessFolder() {
  static const fs::path folder =
      fs::path(ISISACQ_TEST_SETTINGS_DIR) / ("sane-" + std::to_string(getpid()));
  return folder;
}

struct RemoveAtExit {
  ~RemoveAtExit() {
    std::error_code ignored;
    fs::remove_all(ProcessFolder(), ignored);
  }
};

std::string Folder(const char *leaf) { return (ProcessFolder() / leaf).string(); }

// The test backend's configuration: one device; a resolution default of
// 75 dpi (without this file it is a fraction of a dpi); an area up to
// 300 mm so that A4 fits.
constexpr char kTestConf[] = R"(number_of_devices 1
mode Gray
depth 8
hand-scanner false
three-pass false
three-pass-order RGB
resolution_min 1.0
resolution_max 1200.0
resolution_quant 1.0
resolution 75.0
test-picture "Solid black"
invert-endianess false
read-limit false
read-limit-size 1
read-delay false
read-delay-duration 1000
read-status-code "Default"
fuzzy-parameters false
ppl-loss 0
non-blocking false
select-fd false
enable-test-options false
geometry_min 0.0
geometry_max 300.0
geometry_quant 1.0
tl_x 0.0
tl_y 0.0
br_x 80.0
br_y 100.0
)";

// Made before any test starts, so before the bridge calls sane_init.
const bool configured = [] {
  ProcessFolder(); // made before removal, so destroyed after it
  static RemoveAtExit removal;
  const std::string config = Folder("sane-config");
  fs::create_directories(config);
  std::ofstream(fs::path(config) / "dll.conf") << "test\n";
  std::ofstream(fs::path(config) / "test.conf") << kTestConf;
  setenv("SANE_CONFIG_DIR", config.c_str(), 1);
  setenv("ISIS_SCANNER_DRIVERS", ISISACQ_SANE_DRIVER_FOLDER, 1);
  setenv("ISIS_SCANNER_SETTINGS", Folder("settings").c_str(), 1);
  return true;
}();

std::string SettingsPath() {
  return (fs::path(SettingsFolder()) / virtual_scanner::SettingsFileName(kScanner)).string();
}

std::string Quoted(const std::string &text) {
  std::string out = "'";
  for (char c : text) {
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return out + "'";
}

// One token of a PNM header.
bool Token(std::istream &in, std::string *token) {
  token->clear();
  int c = 0;
  while ((c = in.get()) != EOF) {
    if (c == '#') {
      while ((c = in.get()) != EOF && c != '\n') {
      }
    } else if (!std::isspace(c)) {
      *token += static_cast<char>(c);
      break;
    }
  }
  while ((c = in.peek()) != EOF && !std::isspace(c)) {
    *token += static_cast<char>(in.get());
  }
  return !token->empty();
}

} // namespace

Image ParsePnm(const std::string &output, std::string *error) {
  Image image;
  std::istringstream in(output);
  std::string magic, width, height, max;
  if (!Token(in, &magic) || !Token(in, &width) || !Token(in, &height)) {
    *error = "scanimage wrote no pnm";
    return image;
  }
  if (magic != "P4" && !Token(in, &max)) {
    *error = "scanimage wrote no pnm maximum";
    return image;
  }
  in.get(); // the one white-space byte before the data
  image.width = std::stoi(width);
  image.height = std::stoi(height);
  image.bits = magic == "P4" ? 1 : 8;
  image.samples = magic == "P6" ? 3 : 1;
  const size_t row = magic == "P4" ? (image.width + 7) / 8 : size_t(image.width) * image.samples;
  image.bytes.resize(row * image.height);
  in.read(reinterpret_cast<char *>(image.bytes.data()),
          static_cast<std::streamsize>(image.bytes.size()));
  if (in.gcount() != static_cast<std::streamsize>(image.bytes.size())) {
    *error = "the pnm is short";
    return Image{};
  }
  if (magic == "P5") {
    for (uint8_t &value : image.bytes) {
      value = static_cast<uint8_t>(255 - value); // pnm grey is 0 = black
    }
  }
  return image;
}

std::string SaneConfigFolder() { return Folder("sane-config"); }
std::string ScratchFolder() { return Folder("scratch"); }
std::string SettingsFolder() { return Folder("settings"); }

bool BridgeMissing() {
  (void)configured;
  if (!fs::exists(fs::path(ISISACQ_SANE_DRIVER_FOLDER) / "libisis_sane.so")) {
    return true;
  }
  return false;
}

// The test backend keeps option values from one open to the next: every
// case starts from these. Colour first, so that its three-pass settings can
// be put back while they are active.
const Options kBaseline = {{"mode", "\"Color\""},
                           {"three-pass", "false"},
                           {"three-pass-order", "\"RGB\""},
                           {"mode", "\"Gray\""},
                           {"depth", "8"},
                           {"hand-scanner", "false"},
                           {"resolution", "75"},
                           {"source", "\"Flatbed\""},
                           {"test-picture", "\"Solid black\""},
                           {"read-limit", "false"},
                           {"read-return-value", "\"Default\""},
                           {"ppl-loss", "0"},
                           {"tl-x", "0"},
                           {"tl-y", "0"},
                           {"br-x", "80"},
                           {"br-y", "100"}};

void WriteSettings(const Options &opts) {
  nlohmann::json values = nlohmann::json::array();
  Options all = kBaseline;
  all.insert(all.end(), opts.begin(), opts.end());
  for (const OptionValue &option : all) {
    values.push_back(nlohmann::json::array({option.name, nlohmann::json::parse(option.json)}));
  }
  fs::create_directories(SettingsFolder());
  std::ofstream(SettingsPath()) << nlohmann::json{{"scanner", kScanner}, {"options", values}};
}

Options ReadSettings() {
  Options opts;
  std::ifstream in(SettingsPath());
  const nlohmann::json settings = nlohmann::json::parse(in, nullptr, false);
  if (settings.is_object() && settings.contains("options")) {
    for (const auto &pair : settings["options"]) {
      opts.push_back(OptionValue{pair[0].get<std::string>(), pair[1].dump()});
    }
  }
  return opts;
}

std::string IsisscanEnvironment() {
  const fs::path suppressions = fs::path(ScratchFolder()) / "lsan-suppressions";
  fs::create_directories(ScratchFolder());
  std::ofstream(suppressions) << "leak:libsane-test.so\n";
  return "SANE_CONFIG_DIR='" + SaneConfigFolder() + "' ISIS_SCANNER_DRIVERS='" +
         ISISACQ_SANE_DRIVER_FOLDER + "' ISIS_SCANNER_SETTINGS='" + SettingsFolder() +
         "' LSAN_OPTIONS='suppressions=" + suppressions.string() + "' ";
}

int Run(const std::string &command, std::string *output) {
  output->clear();
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return -1;
  }
  char buffer[65536];
  size_t count = 0;
  while ((count = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
    output->append(buffer, count);
  }
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Image ScanImage(const Options &opts, std::string *error) {
  // scanimage names the area by its corner and size: -l -t -x -y.
  double corner[4] = {0, 0, 0, 0}; // tl-x, tl-y, br-x, br-y
  bool area = false;
  // scanimage can hang: the test backend cancels its reader thread
  // asynchronously, and a cancel that lands while that thread holds the
  // dynamic loader's lock (loading libgcc_s to unwind) or an allocator lock
  // (freeing its cache as it exits) leaves the lock held for good.
  // Preloading libgcc_s avoids the first; a run that still hangs is ended.
  std::string command = "LD_PRELOAD=libgcc_s.so.1 timeout -k 1 10 scanimage -d test:0 --format=pnm";
  for (const OptionValue &option : opts) {
    const char *names[4] = {"tl-x", "tl-y", "br-x", "br-y"};
    bool geometry = false;
    for (int i = 0; i < 4; ++i) {
      if (option.name == names[i]) {
        corner[i] = std::stod(option.json);
        geometry = area = true;
      }
    }
    if (geometry) {
      continue;
    }
    std::string value = option.json;
    if (value == "true" || value == "false") {
      value = value == "true" ? "yes" : "no";
    } else if (!value.empty() && value[0] == '"') {
      value = nlohmann::json::parse(value).get<std::string>();
    }
    command += " --" + option.name + "=" + Quoted(value);
  }
  if (area) {
    std::ostringstream geometry;
    geometry << " -l " << corner[0] << " -t " << corner[1] << " -x " << corner[2] - corner[0]
             << " -y " << corner[3] - corner[1];
    command += geometry.str();
  }
  // A run that hung and was ended counts when its page is whole; one that
  // hung before its page was out is made again.
  constexpr int kAttempts = 3;
  for (int attempt = 1;; ++attempt) {
    std::string output;
    const int status = Run(command + " 2>/dev/null", &output);
    const bool endedByTimeout = status == 124 || status == 128 + 9;
    if (status != 0 && !endedByTimeout) {
      *error = "scanimage failed (" + std::to_string(status) + "): " + command;
      return Image{};
    }
    std::string why;
    Image image = ParsePnm(output, &why);
    if (!image.bytes.empty() || !endedByTimeout) {
      if (image.bytes.empty()) {
        *error = why;
      }
      return image;
    }
    if (attempt == kAttempts) {
      *error = "scanimage hung " + std::to_string(kAttempts) + " times (" + why + "): " + command;
      return Image{};
    }
  }
}

std::string Compare(const Image &got, const Image &want) {
  std::ostringstream out;
  if (got.width != want.width || got.height != want.height || got.bits != want.bits ||
      got.samples != want.samples) {
    out << "shape " << got.width << "x" << got.height << " " << got.samples << "x" << got.bits
        << ", want " << want.width << "x" << want.height << " " << want.samples << "x" << want.bits;
    return out.str();
  }
  if (got.bytes.size() != want.bytes.size()) {
    out << got.bytes.size() << " bytes, want " << want.bytes.size();
    return out.str();
  }
  // 1-bit rows: the bits past the last pixel are not the page's.
  const size_t row = (size_t(got.width) * got.bits * got.samples + 7) / 8;
  const int pad = got.bits == 1 ? (8 - got.width % 8) % 8 : 0;
  for (size_t i = 0; i < got.bytes.size(); ++i) {
    const uint8_t mask = pad > 0 && (i + 1) % row == 0 ? uint8_t(0xFF << pad) : uint8_t(0xFF);
    if ((got.bytes[i] & mask) != (want.bytes[i] & mask)) {
      out << "byte " << i << " is " << int(got.bytes[i]) << ", want " << int(want.bytes[i]);
      return out.str();
    }
  }
  return {};
}

std::vector<uint8_t> ChunkyOfPlanar(const std::vector<uint8_t> &planar, int32_t width,
                                    int32_t height) {
  const size_t plane = size_t(width) * height;
  std::vector<uint8_t> chunky(planar.size());
  for (size_t i = 0; i < plane && 3 * i + 2 < chunky.size(); ++i) {
    for (size_t s = 0; s < 3; ++s) {
      chunky[3 * i + s] = planar[s * plane + i];
    }
  }
  return chunky;
}

} // namespace sane_test
