// Paper forms of the printer's PPD file: each page size with the print
// server's own paper ID.
#ifndef CHROMAPANE_PRINTERWRAPPER_H
#define CHROMAPANE_PRINTERWRAPPER_H

#include <CoreFoundation/CoreFoundation.h>

#include <cstdio>
#include <vector>

// One page size of the PPD file. It has no behaviour of its own: the
// wrapper that holds it releases its strings and deletes it.
class PaperForm {
 public:
  // Retains name and ID.
  PaperForm(CFStringRef name, SInt32 width, SInt32 height, CFStringRef ID);

  SInt32 paperWidth;    // tenths of a millimetre
  SInt32 paperHeight;   // tenths of a millimetre
  CFStringRef paperName;  // the PPD page-size keyword
  CFStringRef paperID;    // the print server's paper ID
};

// Releases a form's two strings and deletes it.
void DeletePaperForm(PaperForm *form);

// The paper forms of one PPD file, read once when the wrapper is made.
class PrinterWrapper {
 public:
  // label is used only in a failure trace; ppdPath is the PPD file's POSIX
  // path (null: no forms). Both are retained.
  PrinterWrapper(CFStringRef label, CFStringRef ppdPath);
  ~PrinterWrapper();
  PrinterWrapper(const PrinterWrapper &) = delete;
  PrinterWrapper &operator=(const PrinterWrapper &) = delete;

  // The first form whose name equals name exactly, or null. The form stays
  // the wrapper's.
  PaperForm *GetFormByName(CFStringRef name) const;
  // The first form of exactly this width and height (tenths of a
  // millimetre), or null.
  PaperForm *GetFormBySizes(SInt32 width, SInt32 height) const;

  const std::vector<PaperForm *> &forms() const { return paperForms; }

 private:
  Boolean readPaperFormsFromPPDFile();

  std::vector<PaperForm *> paperForms;
  CFStringRef printerLabel;
  CFStringRef ppdFilePath;
};

// Reads one line (up to a 0x0A byte, which is not stored) into line, each
// byte one character. False at the end of the file, even when the last,
// unterminated line was read into line.
Boolean LineFromFile(FILE *file, CFMutableStringRef line);

// A new form from a PPD page-size block ("*PageSize name/...", "<< /PageSize
// [w h] ...", "%QRTPPD: DFE OM_Paper_Size id"), or null when a line is unusable.
PaperForm *parsePaperSizeBlock(CFStringRef line1, CFStringRef line2, CFStringRef line3);

#endif
