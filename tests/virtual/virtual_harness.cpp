/*
 * Loads a virtual scanner through the toolkit's entry points and collects what it sends. Load()
 * fills driver_ and must return 0 before Zone(), Send() or the tag calls are used. While
 * PixRunZone runs, page messages reach CollectingElement, which stores them in LastPage() for the
 * test to read. SetUp() gives the test its own folders and an empty record, and TearDown() unloads
 * before it resets and deletes them.
 */
#include "virtual_harness.h"
#include "toolkit_trace.h"

#include <fstream>

#if defined(_WIN32)
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace virtual_test {

namespace {

int32_t ISIS_CALL CollectingElement(PipeHandle pipe, uint32_t message, IsisParam wparam,
                                    IsisParam lparam) {
  Collected &page = LastPage();
  const uint32_t number = message & 0xFFFFu;
  page.messages.push_back(number);
  PipeRecord &up = static_cast<IsisElementRecord *>(pipe)->upstream;
  switch (number) {
  case MSG_START_PAGE:
    // messages is not cleared here, so it grows over a whole test while the rest describes one
    // page.
    page.tags.clear();
    page.bytes.clear();
    page.blocks.clear();
    for (uint16_t tag : {256, 257, 284, 277, 258, 259, 262}) {
      int32_t value = -99;
      up.messageProc(up.handle, MSG_GET_TAG, tag, reinterpret_cast<IsisParam>(&value));
      page.tags[tag] = value;
    }
    for (uint16_t tag : {282, 283}) {
      int32_t rational[2] = {-99, -99};
      up.messageProc(up.handle, MSG_GET_TAG_RATIONAL, tag, reinterpret_cast<IsisParam>(rational));
      // Kept as a plain number only over 1: 200/1 gives 200, while 400/2 or an unanswered -99/-99
      // gives -1.
      page.tags[tag] = rational[1] == 1 ? rational[0] : -1;
    }
    return 0;
  case MSG_PAGE_DATA: {
    const auto *bytes = reinterpret_cast<const uint8_t *>(lparam);
    page.bytes.insert(page.bytes.end(), bytes, bytes + wparam);
    page.blocks.push_back(static_cast<int32_t>(wparam));
    return 0;
  }
  case MSG_QUERY_TAGS:
  case MSG_END_PAGE:
    return 0;
  default:
    return PixDrvDefault(pipe, message, wparam, lparam);
  }
}

} // namespace

// One record per thread: a zone must run on the thread that reads its result.
Collected &LastPage() {
  thread_local Collected page;
  return page;
}

void VirtualTest::SetUp() {
  const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  for (char &c : name) {
    // Parameterised names contain slashes, which would make nested folders.
    if (c == '/') {
      c = '_';
    }
  }
  // The process id keeps two builds' suites running at once apart.
  folder_ = std::filesystem::temp_directory_path() /
            ("isis_virtual_" + std::to_string(getpid()) + "_" + name);
  std::filesystem::remove_all(folder_);
  std::filesystem::create_directories(folder_ / "profiles");
  ASSERT_EQ(IsisSetProfileFolder((folder_ / "profiles").string().c_str()), 1);
  ASSERT_EQ(IsisSetSettingsFolder((folder_ / "settings").string().c_str()), 1);
  LastPage() = Collected{};
  StartTrace();
}

void VirtualTest::TearDown() {
  Unload();
  IsisSetProfileFolder(nullptr);
  IsisSetSettingsFolder(nullptr);
  std::error_code error;
  std::filesystem::remove_all(folder_, error);
}

void VirtualTest::WriteProfile(const std::string &file, const std::string &json) {
  std::ofstream(folder_ / "profiles" / file, std::ios::binary) << json;
}

int32_t VirtualTest::Load(const std::string &scanner) {
  Unload();
  const int32_t status =
      PixDrvLoad(nullptr, reinterpret_cast<IsisParam>(scanner.c_str()), &driver_, 0);
  if (status != 0) {
    // A positive status leaves a record that must be unloaded, though loaded_ stays false.
    if (status > 0) {
      PixDrvUnload(&driver_);
    }
    return status;
  }
  EXPECT_EQ(PixDrvInitialize(&driver_, 0, 0), 0);
  EXPECT_EQ(PixDrvLoad(nullptr, reinterpret_cast<IsisParam>(CollectingElement), &element_, 1), 0);
  EXPECT_EQ(Send(MSG_ATTACH_ELEMENT, reinterpret_cast<IsisParam>(&element_)), 0);
  loaded_ = true;
  return 0;
}

// The element is detached first, so the driver does not keep a pointer to an unloaded record. The
// flag makes repeated calls harmless.
void VirtualTest::Unload() {
  if (!loaded_) {
    return;
  }
  Send(MSG_ATTACH_ELEMENT, 0, 0);
  PixDrvUnload(&element_);
  PixDrvUnload(&driver_);
  loaded_ = false;
}

std::string VirtualTest::LastLoadError() {
  char text[1024];
  IsisLastLoadError(text, sizeof(text));
  return text;
}

int32_t VirtualTest::Zone(int32_t bufferSize) {
  std::vector<uint8_t> buffer(static_cast<size_t>(bufferSize));
  // A zone that fails before its page starts then shows no bytes; tags keep the previous page's
  // values.
  LastPage().bytes.clear();
  LastPage().blocks.clear();
  return PixRunZone(&driver_, buffer.data(), bufferSize);
}

int32_t VirtualTest::Send(uint32_t message, IsisParam wparam, IsisParam lparam) {
  return driver_.messageProc(driver_.handle, message, wparam, lparam);
}

int32_t VirtualTest::GetTag(uint16_t tag) {
  int32_t value = -99;
  EXPECT_EQ(Send(MSG_GET_TAG, tag, reinterpret_cast<IsisParam>(&value)), 0) << "tag " << tag;
  return value;
}

// Going through uint32_t keeps a negative value from being sign-extended where IsisParam is wider.
int32_t VirtualTest::SetTag(uint16_t tag, int32_t value) {
  return Send(MSG_SET_TAG, tag, static_cast<IsisParam>(static_cast<uint32_t>(value)));
}

int32_t VirtualTest::FeedStatus() {
  int32_t status = 0;
  EXPECT_EQ(Send(MSG_NEXT_PAGE, 1, reinterpret_cast<IsisParam>(&status)), 0);
  return status;
}

} // namespace virtual_test
