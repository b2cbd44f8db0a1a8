// Contract tests of FSPathMakeRef.
#include <Carbon/Files.h>

#include "support/ScratchDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

using chroma_test::ScratchDir;

TEST(FSPathMakeRef, StatusesByPath) {
  ScratchDir dir("fsref");
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(chroma_test::WriteFile(dir.file("file.txt"), "x"), 0);
  ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
  ASSERT_EQ(symlink("folder", dir.file("link").c_str()), 0);
  struct Case {
    const char *name;
    std::string path;
    OSStatus status;
    bool isDirectory;
    std::string resolved;
  } cases[] = {
      {"file", dir.file("file.txt"), noErr, false, dir.file("file.txt")},
      {"folder", dir.file("folder"), noErr, true, dir.file("folder")},
      {"link resolved", dir.file("link"), noErr, true, dir.file("folder")},
      {"dots resolved", dir.file("folder/../file.txt"), noErr, false, dir.file("file.txt")},
      {"missing", dir.file("missing"), fnfErr, false, ""},
      {"under a file", dir.file("file.txt/inner"), fnfErr, false, ""},
      {"empty", "", fnfErr, false, ""},
      {"too long", "/" + std::string(5000, 'a'), bdNamErr, false, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FSRef ref;
    Boolean isDirectory = 2;
    EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8 *>(c.path.c_str()), &ref, &isDirectory), c.status);
    if (c.status != noErr) continue;
    EXPECT_EQ(isDirectory, c.isDirectory ? TRUE : FALSE);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(ref.path)), c.resolved);
    struct stat st;
    ASSERT_EQ(stat(c.resolved.c_str(), &st), 0);
    EXPECT_EQ(ref.inode, static_cast<UInt64>(st.st_ino));
  }
}

TEST(FSPathMakeRef, RelativePathFromCurrentFolder) {
  ScratchDir dir("fsref-rel");
  ASSERT_EQ(chroma_test::WriteFile(dir.file("here"), "x"), 0);
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  FSRef ref;
  OSStatus status = FSPathMakeRef(reinterpret_cast<const UInt8 *>("here"), &ref, nullptr);
  ASSERT_EQ(chdir(saved), 0);
  ASSERT_EQ(status, noErr);
  char real[4096];
  ASSERT_NE(realpath(dir.file("here").c_str(), real), nullptr);
  EXPECT_STREQ(reinterpret_cast<const char *>(ref.path), real);
}

TEST(FSPathMakeRef, NullArguments) {
  FSRef ref;
  EXPECT_EQ(FSPathMakeRef(nullptr, &ref, nullptr), paramErr);
  EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8 *>("/"), nullptr, nullptr), paramErr);
}

}  // namespace
