// A growing buffer of UTF-16 text for the document writers.
//
// Documents are put together from many small pieces; gathering them in one
// buffer and handing the result to a CF string once keeps that linear.
#ifndef CHROMAPANE_XMLTEXT_H
#define CHROMAPANE_XMLTEXT_H

#include <CoreFoundation/CoreFoundation.h>

#include <vector>

class XMLText {
 public:
  // Appends a string's characters unchanged.
  void append(CFStringRef text);
  // Appends a string as character data: &, <, > and " become entity
  // references and a carriage return a character reference, so that it stays
  // one piece of text and reads back as it was (a parser turns a literal
  // carriage return into a line feed). Text without them is unchanged.
  void appendEscaped(CFStringRef text);
  // The same for an attribute value, where tabs and line ends are written as
  // character references too, since a parser turns literal ones into blanks.
  void appendEscapedAttribute(CFStringRef text);
  // Appends ASCII text.
  void appendASCII(const char *text);
  // Appends count tab characters (none for 0 or less).
  void appendTabs(int count);

  // A new string, or a new mutable string, holding the text.
  CFStringRef createString() const;
  CFMutableStringRef createMutableString() const;

 private:
  // The characters of text, without a copy when the string lends them.
  const UniChar *characters(CFStringRef text, CFIndex length);
  void appendEscaped(CFStringRef text, bool attribute);

  std::vector<UniChar> chars_;
  std::vector<UniChar> scratch_;
};

#endif
