// A test fixture that checks documents with libxml2's xmllint, run as a
// process on files in a private temporary directory.
#ifndef CHROMA_TESTS_XMLLINT_H
#define CHROMA_TESTS_XMLLINT_H

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "DocText.h"

extern char **environ;

class XmllintTest : public LiveObjectsTest {
 protected:
  void SetUp() override {
    LiveObjectsTest::SetUp();
    const char *tmp = std::getenv("TMPDIR");
    dir_ = std::string(tmp ? tmp : "/tmp") + "/datadoc-xmllint-XXXXXX";
    ASSERT_NE(mkdtemp(dir_.data()), nullptr);
  }
  void TearDown() override {
    for (const std::string &file : files_) unlink(file.c_str());
    rmdir(dir_.c_str());
    LiveObjectsTest::TearDown();
  }

  // Writes bytes to a new file of the test's directory and runs
  // "xmllint --noout" on it; returns its exit status (0: well-formed).
  int Xmllint(const std::vector<UInt8> &bytes) {
    std::string path = dir_ + "/doc" + std::to_string(files_.size()) + ".xml";
    files_.push_back(path);
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return -1;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    const char *argv[] = {"xmllint", "--noout", path.c_str(), nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "xmllint", nullptr, nullptr, const_cast<char **>(argv), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  int XmllintUTF16LE(CFStringRef text) {
    CFDataRef data = NewUTF16LEData(text);
    std::vector<UInt8> bytes(CFDataGetBytePtr(data), CFDataGetBytePtr(data) + CFDataGetLength(data));
    CFRelease(data);
    // The bytes carry no byte-order mark; the first two are "<" in UTF-16LE.
    EXPECT_GE(bytes.size(), 2u);
    if (bytes.size() >= 2) {
      EXPECT_TRUE(bytes[0] == 0x3C && bytes[1] == 0x00);
    }
    return Xmllint(bytes);
  }

  std::string dir_;
  std::vector<std::string> files_;
};

#endif
