// Core Foundation locales on glibc's locale data: the identifier comes from
// the POSIX locale name, the measurement system and separators from the
// locale's LC_MEASUREMENT and LC_NUMERIC data.
#include "Runtime.h"
#include "UTF8Text.h"

#include <CoreFoundation/CFLocale.h>
#include <CoreFoundation/CFNumber.h>
#include <langinfo.h>
#include <locale.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

namespace cf {
namespace {

// The first of the environment variables that is set and not empty.
std::string FromEnvironment(std::initializer_list<const char *> names) {
  for (const char *name : names) {
    const char *value = std::getenv(name);
    if (value && *value) return value;
  }
  return "";
}

bool IsPOSIXName(const std::string &name) {
  return name.empty() || name == "C" || name == "POSIX" || name.compare(0, 2, "C.") == 0;
}

// "de_DE.UTF-8@euro" -> "de_DE"; the C and POSIX locales -> "en_US_POSIX".
std::string IdentifierFromName(const std::string &name) {
  if (IsPOSIXName(name)) return "en_US_POSIX";
  size_t end = name.find_first_of(".@");
  return name.substr(0, end);
}

// The names under which glibc may know the locale of an identifier.
std::vector<std::string> NamesForIdentifier(const std::string &identifier) {
  if (identifier == "en_US_POSIX") return {"C.UTF-8", "C"};
  return {identifier + ".UTF-8", identifier + ".utf8", identifier};
}

// Loads one category of a locale; null when glibc has no such locale.
locale_t Load(int mask, const std::vector<std::string> &names) {
  for (const std::string &name : names)
    if (locale_t loc = newlocale(mask, name.c_str(), static_cast<locale_t>(0))) return loc;
  return static_cast<locale_t>(0);
}

struct Properties {
  std::string identifier, language, country, decimal = ".", grouping = ",";
  bool metric = true;
};

// Without locale data the country decides, as the platform's tables do.
bool CountryIsMetric(const std::string &country) { return country != "US" && country != "LR" && country != "MM"; }

void SplitIdentifier(Properties *p) {
  size_t us = p->identifier.find('_');
  p->language = p->identifier.substr(0, us);
  if (us != std::string::npos) {
    size_t end = p->identifier.find('_', us + 1);
    p->country = p->identifier.substr(us + 1, end == std::string::npos ? std::string::npos : end - us - 1);
  }
}

void ReadMeasurement(Properties *p, const std::vector<std::string> &names) {
  locale_t loc = Load(LC_MEASUREMENT_MASK, names);
  if (!loc) {
    p->metric = CountryIsMetric(p->country);
    return;
  }
  // The category's first byte: 1 metric, 2 U.S. customary units.
  const char *m = nl_langinfo_l(_NL_MEASUREMENT_MEASUREMENT, loc);
  p->metric = !(m && m[0] == 2);
  freelocale(loc);
}

void ReadNumeric(Properties *p, const std::vector<std::string> &names) {
  locale_t loc = Load(LC_NUMERIC_MASK, names);
  if (!loc) return;
  const char *radix = nl_langinfo_l(RADIXCHAR, loc);
  const char *thousands = nl_langinfo_l(THOUSEP, loc);
  if (radix && *radix) p->decimal = radix;
  // The POSIX locale has no grouping character; the decimal style still groups by ",".
  if (thousands && *thousands) p->grouping = thousands;
  freelocale(loc);
}

class Locale final : public Object {
 public:
  explicit Locale(const Properties &p)
      : Object(kTypeLocale),
        identifier_(CreateStringFromUTF8(p.identifier)),
        language_(CreateStringFromUTF8(p.language)),
        country_(p.country.empty() ? nullptr : CreateStringFromUTF8(p.country)),
        measurement_(CreateStringFromUTF8(p.metric ? "Metric" : "U.S.")),
        decimal_(CreateStringFromUTF8(p.decimal)),
        grouping_(CreateStringFromUTF8(p.grouping)),
        metric_(p.metric) {}
  ~Locale() override {
    for (CFStringRef s : {identifier_, language_, country_, measurement_, decimal_, grouping_})
      if (s) CFRelease(s);
  }

  const char *typeName() const override { return "CFLocale"; }
  CFStringRef identifier() const { return identifier_; }

  CFTypeRef value(CFLocaleKey key) const {
    if (CFEqual(key, kCFLocaleIdentifier)) return identifier_;
    if (CFEqual(key, kCFLocaleLanguageCode)) return language_;
    if (CFEqual(key, kCFLocaleCountryCode)) return country_;
    if (CFEqual(key, kCFLocaleMeasurementSystem)) return measurement_;
    if (CFEqual(key, kCFLocaleUsesMetricSystem)) return metric_ ? kCFBooleanTrue : kCFBooleanFalse;
    if (CFEqual(key, kCFLocaleDecimalSeparator)) return decimal_;
    if (CFEqual(key, kCFLocaleGroupingSeparator)) return grouping_;
    return nullptr;
  }

  bool equals(const Object *other) const override {
    return CFEqual(identifier_, static_cast<const Locale *>(other)->identifier_);
  }
  CFHashCode hash() const override { return CFHash(identifier_); }

  CFStringRef copyDescription() const override {
    char head[96];
    std::snprintf(head, sizeof head, "<CFLocale %p [%p]>{identifier = '", static_cast<const void *>(this),
                  static_cast<const void *>(kCFAllocatorDefault));
    return CreateStringFromUTF8(head + UTF8(identifier_) + "'}");
  }

 private:
  CFStringRef identifier_, language_, country_, measurement_, decimal_, grouping_;
  const bool metric_;
};

CFLocaleRef ToRef(Locale *l) { return reinterpret_cast<CFLocaleRef>(static_cast<Object *>(l)); }

}  // namespace
}  // namespace cf

const CFLocaleKey kCFLocaleIdentifier = CFSTR("locale:id");
const CFLocaleKey kCFLocaleLanguageCode = CFSTR("kCFLocaleLanguageCodeKey");
const CFLocaleKey kCFLocaleCountryCode = CFSTR("kCFLocaleCountryCodeKey");
const CFLocaleKey kCFLocaleMeasurementSystem = CFSTR("kCFLocaleMeasurementSystemKey");
const CFLocaleKey kCFLocaleUsesMetricSystem = CFSTR("kCFLocaleUsesMetricSystemKey");
const CFLocaleKey kCFLocaleDecimalSeparator = CFSTR("kCFLocaleDecimalSeparatorKey");
const CFLocaleKey kCFLocaleGroupingSeparator = CFSTR("kCFLocaleGroupingSeparatorKey");

// ---------------------------------------------------------------- CFLocaleGetTypeID
CFTypeID CFLocaleGetTypeID(void) { return cf::kTypeLocale; }

// ---------------------------------------------------------------- CFLocaleCopyCurrent
CFLocaleRef CFLocaleCopyCurrent(void) {
  cf::Properties p;
  p.identifier = cf::IdentifierFromName(cf::FromEnvironment({"LC_ALL", "LANG"}));
  cf::SplitIdentifier(&p);
  // The measurement category may name another locale than the identifier;
  // when glibc does not know it, its country decides.
  std::string measurement = cf::FromEnvironment({"LC_ALL", "LC_MEASUREMENT", "LANG"});
  cf::Properties units;
  units.identifier = cf::IdentifierFromName(measurement);
  cf::SplitIdentifier(&units);
  cf::ReadMeasurement(&units, {measurement.empty() ? "C" : measurement});
  p.metric = units.metric;
  std::string numeric = cf::FromEnvironment({"LC_ALL", "LC_NUMERIC", "LANG"});
  cf::ReadNumeric(&p, {numeric.empty() ? "C" : numeric});
  return cf::ToRef(new cf::Locale(p));
}

// ---------------------------------------------------------------- CFLocaleCreate
CFLocaleRef CFLocaleCreate(CFAllocatorRef, CFStringRef localeIdentifier) {
  std::string identifier;
  if (!cf::GetUTF8(localeIdentifier, &identifier) || identifier.empty()) return nullptr;
  cf::Properties p;
  p.identifier = cf::IdentifierFromName(identifier);
  cf::SplitIdentifier(&p);
  std::vector<std::string> names = cf::NamesForIdentifier(p.identifier);
  cf::ReadMeasurement(&p, names);
  cf::ReadNumeric(&p, names);
  return cf::ToRef(new cf::Locale(p));
}

// ---------------------------------------------------------------- CFLocaleGetIdentifier
CFStringRef CFLocaleGetIdentifier(CFLocaleRef locale) {
  cf::Locale *l = cf::As<cf::Locale>(locale, cf::kTypeLocale);
  return l ? l->identifier() : nullptr;
}

// ---------------------------------------------------------------- CFLocaleGetValue
CFTypeRef CFLocaleGetValue(CFLocaleRef locale, CFLocaleKey key) {
  cf::Locale *l = cf::As<cf::Locale>(locale, cf::kTypeLocale);
  return (l && key) ? l->value(key) : nullptr;
}
