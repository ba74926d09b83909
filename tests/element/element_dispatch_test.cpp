// Dispatch, the set-up and clean-up messages, and the palettes.
#include "element_harness.h"

namespace element_test {
namespace {

using ElementDispatch = ElementTest;

TEST_F(ElementDispatch, QueryTagsDeclaresTheNineTagsPageStartReadsInOrder) {
  EXPECT_EQ(Send(MSG_QUERY_TAGS), 0);
  // The low sixteen bits are the keys FakeDriver::Set fills: 0x40100 ends in 0x100, which is 256,
  // the width. Comparing whole vectors checks order and count as well as membership.
  const std::vector<uint32_t> expected = {0x40100, 0x40101, 0x3011C, 0x30115, 0x30102,
                                          0x30103, 0x30106, 0x5011A, 0x5011B};
  EXPECT_EQ(driver.declared, expected);
}

TEST_F(ElementDispatch, GetModuleFillsAPointerSizedSlotWithTheToolkitsModule) {
  ASSERT_NE(toolkitModule, nullptr);
  // Both slots start as all ones: slot[0] must change, and slot[1] is a guard that shows a write
  // wider than one pointer.
  uintptr_t slot[2] = {~uintptr_t(0), ~uintptr_t(0)};
  EXPECT_EQ(Send(MSG_GET_MODULE, 0, reinterpret_cast<IsisParam>(&slot[0])), 0);
  EXPECT_EQ(slot[0], reinterpret_cast<uintptr_t>(toolkitModule));
  EXPECT_NE(slot[0], reinterpret_cast<uintptr_t>(libraryInstance));
  EXPECT_EQ(slot[1], ~uintptr_t(0)) << "wrote past the slot";
}

TEST_F(ElementDispatch, InitElementSetsTheTargetAndClearsAnEarlierFailure) {
  ToolkitBitmap other{};
  // Stands for a failure left by an earlier page; initialising must bring the status back to 1.
  context->page.pageStatus = -2099;
  EXPECT_EQ(Send(MSG_INIT_ELEMENT, reinterpret_cast<IsisParam>(&other)), 0);
  EXPECT_EQ(context->page.targetBitmap, &other);
  EXPECT_EQ(context->page.pageStatus, 1);
  // other dies with this test, so the element is pointed back at the fixture's target before
  // TearDown sends its close message.
  Send(MSG_INIT_ELEMENT, reinterpret_cast<IsisParam>(&target));
}

TEST_F(ElementDispatch, DispatchLooksAtTheLowSixteenBitsOnly) {
  PageTags page;
  page.width = 8;
  page.height = 2;
  driver.Set(page);
  // The high bits are noise the dispatcher must mask off. With the default 8 bits and one sample,
  // 8 x 2 pixels need 16 bytes.
  EXPECT_EQ(Send(0xABCD0000u | MSG_START_PAGE), 0);
  EXPECT_NE(context->page.pageBuffer, nullptr);
  EXPECT_EQ(context->page.bytesExpected, 16);
  const std::vector<uint8_t> data = Pattern(16);
  EXPECT_EQ(Send(0x00010000u | MSG_PAGE_DATA, 16, reinterpret_cast<IsisParam>(data.data())), 0);
  ASSERT_EQ(sink.received.size(), 1u);
  EXPECT_EQ(sink.received[0].message, 0x00010000u | MSG_PAGE_DATA) << "forwarded unchanged";
  EXPECT_EQ(sink.received[0].bytes, data);
  EXPECT_EQ(Send(0x7FFF0000u | MSG_END_PAGE), 0);
  EXPECT_EQ(context->page.pageBuffer, nullptr);
  // Eight-bit grey is inverted when the page ends, so the first pixel is 255 minus the first byte
  // sent.
  EXPECT_EQ(PixelAt(target, 0, 0), 255u - data[0]);
}

TEST_F(ElementDispatch, CloseWithNothingHeldOnlyPassesTheMessageOn) {
  const int64_t before = KernelMemOutstanding();
  EXPECT_EQ(Send(MSG_CLOSE_ELEMENT, 7, 9), 0);
  EXPECT_EQ(KernelMemOutstanding(), before);
  EXPECT_TRUE(sink.received.empty());
}

TEST_F(ElementDispatch, CloseFreesWhatAPageThatNeverEndedHolds) {
  const int64_t before = KernelMemOutstanding();
  PageTags planar;
  planar.width = 10;
  planar.height = 3;
  planar.samples = 3;
  planar.planar = 2;
  ASSERT_EQ(Start(planar), 0);
  // The counter goes up by one per allocation, not per byte, so the three plane bitmaps and three
  // row buffers add 6 whatever their size.
  EXPECT_EQ(KernelMemOutstanding(), before + 6) << "three planes and three row buffers";
  EXPECT_EQ(Send(MSG_CLOSE_ELEMENT), 0);
  EXPECT_EQ(KernelMemOutstanding(), before);
  // Null pointers and cleared ownership flags are what let the second close below find nothing
  // left to free.
  for (int p = 0; p < 3; ++p) {
    EXPECT_EQ(context->page.planeRowBuffer[p], nullptr);
    EXPECT_EQ(context->page.planeBitmap[p].flags & TOOLKIT_BITMAP_OWNS_STORAGE, 0u);
  }
  EXPECT_EQ(Send(MSG_CLOSE_ELEMENT), 0) << "a second close frees nothing again";
  EXPECT_EQ(KernelMemOutstanding(), before);
}

TEST_F(ElementDispatch, OtherMessagesArePassedOnNotForwarded) {
  EXPECT_EQ(Send(MSG_NEXT_PAGE, 1, 0), 0);
  EXPECT_EQ(Send(0x1234), 0);
  EXPECT_TRUE(sink.received.empty());
  EXPECT_TRUE(driver.asked.empty());
}

// Data and ends outside a page belong to no page: nothing is stored or
// built, but the blocks still go downstream like every block.
TEST_F(ElementDispatch, StrayBlocksPassDownstreamAndStoreNothing) {
  const std::vector<uint8_t> stray = Pattern(12);
  EXPECT_EQ(Feed(stray), 0);
  EXPECT_EQ(Send(MSG_END_PAGE), 0);
  ASSERT_EQ(sink.received.size(), 1u);
  EXPECT_EQ(sink.received[0].bytes, stray);
  EXPECT_EQ(context->page.pageBuffer, nullptr);
  EXPECT_EQ(target.flags & TOOLKIT_BITMAP_OWNS_STORAGE, 0u);
  EXPECT_EQ(context->page.pagesCompleted, 0);
  // Still the 1 that SetUp's initialising message stored: a stray end is neither a finished page
  // nor a failed one.
  EXPECT_EQ(context->page.pageStatus, 1);
}

TEST(ElementPalettes, EntriesFollowTheirRules) {
  // Two entries of four bytes, white and then black, with the fourth byte zero.
  EXPECT_EQ(std::vector<uint8_t>(PALETTE_1BIT, PALETTE_1BIT + 8),
            (std::vector<uint8_t>{255, 255, 255, 0, 0, 0, 0, 0}));
  // Entry bytes run blue, green, red, zero. Entry 5 has bits 0 and 2 set, so red and blue go and
  // {0, 255, 0, 0}, pure green, remains.
  for (int i = 0; i < 8; ++i) {
    const uint8_t *entry = PALETTE_3BIT + 4 * i;
    EXPECT_EQ(entry[2], (i & 1) ? 0 : 255) << "bit 0 removes red, entry " << i;
    EXPECT_EQ(entry[1], (i & 2) ? 0 : 255) << "bit 1 removes green, entry " << i;
    EXPECT_EQ(entry[0], (i & 4) ? 0 : 255) << "bit 2 removes blue, entry " << i;
    EXPECT_EQ(entry[3], 0);
  }
  // Sixteen greys falling in steps of 17, since 255 / 15 = 17: entry 0 is 255, entry 8 is 119 and
  // entry 15 is 0.
  for (int i = 0; i < 16; ++i) {
    const uint8_t *entry = PALETTE_4BIT + 4 * i;
    EXPECT_EQ(entry[0], 255 - 17 * i);
    EXPECT_EQ(entry[1], 255 - 17 * i);
    EXPECT_EQ(entry[2], 255 - 17 * i);
    EXPECT_EQ(entry[3], 0);
  }
}

} // namespace
} // namespace element_test
