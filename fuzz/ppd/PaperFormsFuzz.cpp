// PPD paper forms read from a file. The input is the file. Every form read
// has a name, an ID and a positive size, and the lookups find it; the forms
// written out again as page-size blocks read back to the same names and IDs
// and (through the point conversion) the same sizes.
#include "FuzzCheck.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <vector>

#include "PrinterWrapper.h"

namespace {

// The input goes into one memory file; the wrapper opens it by its path.
struct MemoryFile {
  int fd = memfd_create("ppd", 0);
  char path[64];
  MemoryFile() { std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd); }
  void set(const std::string &bytes) {
    FUZZ_CHECK(fd >= 0 && ftruncate(fd, 0) == 0);
    FUZZ_CHECK(pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()));
  }
};

MemoryFile &File() {
  static MemoryFile file;
  return file;
}

struct Form {
  std::string name, id;
  SInt32 width, height;
};

std::string Latin1(CFStringRef s) {
  CFRange all = CFRangeMake(0, CFStringGetLength(s));
  CFIndex size = 0;
  FUZZ_CHECK(CFStringGetBytes(s, all, kCFStringEncodingISOLatin1, 0, false, nullptr, 0, &size) == all.length);
  std::string out(static_cast<size_t>(size), '\0');
  CFStringGetBytes(s, all, kCFStringEncodingISOLatin1, 0, false, reinterpret_cast<UInt8 *>(&out[0]), size, &size);
  return out;
}

std::vector<Form> ReadForms(const std::string &bytes) {
  File().set(bytes);
  CFStringRef path = CFStringCreateWithCString(kCFAllocatorDefault, File().path, kCFStringEncodingUTF8);
  std::vector<Form> out;
  {
    PrinterWrapper wrapper(CFSTR("fuzz"), path);
    for (PaperForm *form : wrapper.forms()) {
      FUZZ_CHECK(form && form->paperName && form->paperID);
      FUZZ_CHECK(CFStringGetLength(form->paperName) > 0 && CFStringGetLength(form->paperID) > 0);
      FUZZ_CHECK(form->paperWidth >= 0 && form->paperHeight >= 0);
      // The lookups give the first form that matches.
      PaperForm *byName = wrapper.GetFormByName(form->paperName);
      FUZZ_CHECK(byName && CFEqual(byName->paperName, form->paperName));
      PaperForm *bySizes = wrapper.GetFormBySizes(form->paperWidth, form->paperHeight);
      FUZZ_CHECK(bySizes && bySizes->paperWidth == form->paperWidth && bySizes->paperHeight == form->paperHeight);
      out.push_back({Latin1(form->paperName), Latin1(form->paperID), form->paperWidth, form->paperHeight});
    }
    for (size_t i = 0; i < out.size(); ++i) {
      CFStringRef name = wrapper.forms()[i]->paperName;
      for (size_t j = 0; j < i; ++j)
        if (out[j].name == out[i].name) {
          FUZZ_CHECK(wrapper.GetFormByName(name) == wrapper.forms()[j]);  // the first of that name
          break;
        }
    }
  }
  CFRelease(path);
  return out;
}

// Page-size blocks of the forms, sizes in points, in a CR-LF file.
std::string WriteForms(const std::vector<Form> &forms) {
  std::string out = "*PPD-Adobe: \"4.3\"\r\n";
  for (const Form &f : forms) {
    char sizes[96];
    // A quarter of a tenth more keeps a size of 0 tenths (from less than a
    // point) a positive size in points.
    std::snprintf(sizes, sizeof sizes, "%.9g %.9g", (f.width + 0.25) / 3.527777778, (f.height + 0.25) / 3.527777778);
    out += "*PageSize " + f.name + "/" + f.name + ": \"\r\n";
    out += std::string("<< /PageSize [") + sizes + "] /ImagingBBox null >> setpagedevice\"\r\n";
    out += "%QRTPPD: DFE OM_Paper_Size " + f.id + "\r\n";
    out += "*End\r\n";
  }
  return out;
}

// How far a size read back may be from the first: a millimetre, or four
// steps of a single-precision number of that size (the sizes go through
// single precision twice on each read).
long Tolerance(SInt32 tenths) {
  long steps = static_cast<long>(std::ldexp(1.0, std::ilogb(static_cast<double>(tenths) + 1) - 23));
  return steps * 4 > 10 ? steps * 4 : 10;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  LiveObjectsBalance balance;
  std::vector<Form> forms = ReadForms(std::string(reinterpret_cast<const char *>(data), size));
  // A name is what stands before the first "/", so a written form reads back
  // as long as its size is one the reader takes.
  std::vector<Form> again = ReadForms(WriteForms(forms));
  FUZZ_CHECK(again.size() == forms.size());
  for (size_t i = 0; i < forms.size(); ++i) {
    FUZZ_CHECK(again[i].name == forms[i].name);
    FUZZ_CHECK(again[i].id == forms[i].id);
    // Tenths of a millimetre to points and back: within a millimetre, or
    // within what single precision holds of a size beyond some 1.6 km (its
    // steps are then more than a tenth).
    FUZZ_CHECK(std::labs(static_cast<long>(again[i].width) - forms[i].width) <= Tolerance(forms[i].width));
    FUZZ_CHECK(std::labs(static_cast<long>(again[i].height) - forms[i].height) <= Tolerance(forms[i].height));
  }
  return 0;
}
