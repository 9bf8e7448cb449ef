// The test text in GB2312, as the printer takes it.
#include <gtest/gtest.h>

#include <string>

#include "forms/model/Gb2312.h"
#include "forms/model/TestTexts.h"

namespace kestrane::forms::test {
namespace {

TEST(FormsGb2312, LenIsTheGb2312ByteCount) {
    EXPECT_EQ(Utf8ToGb2312(TestTextLines[5]).size(), 24u);
    EXPECT_EQ(Utf8ToGb2312(TestTextLines[0]).size(), 26u);
    EXPECT_EQ(Utf8ToGb2312(TestTextLines[4]).size(), 24u);  // "Velmora" 7 + 6 x 2 + " V7.0" 5
    // 厨 is B3 F8, the full-width ! A3 A1.
    const std::string line6 = Utf8ToGb2312(TestTextLines[5]);
    EXPECT_EQ(line6.substr(0, 2), "\xB3\xF8");
    EXPECT_EQ(line6.substr(22, 2), "\xA3\xA1");
    EXPECT_EQ(Utf8ToGb2312("ABC"), "ABC");
}

TEST(FormsGb2312, CharactersOutsideGb2312BecomeQuestionMarks) {
    EXPECT_EQ(Utf8ToGb2312("a\xF0\x9F\x98\x80z"), "a?z");  // an emoji
    EXPECT_EQ(Utf8ToGb2312("한"), "?");  // Hangul: in neither GB2312 nor code page 936
}

}  // namespace
}  // namespace kestrane::forms::test
