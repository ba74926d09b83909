// The options of one open SANE device, looked up by name. Every descriptor
// is read after open and again whenever a set answers
// SANE_INFO_RELOAD_OPTIONS; a value is set only on an option that is active
// and settable, in the type and size its descriptor gives.
#ifndef ISISACQ_DRIVERS_SANE_SANE_OPTIONS_H
#define ISISACQ_DRIVERS_SANE_SANE_OPTIONS_H

#include <sane/sane.h>

#include <optional>
#include <string>
#include <vector>

namespace sane_bridge {

class SaneOptions {
public:
  explicit SaneOptions(SANE_Handle handle) : handle_(handle) { Reload(); }

  // Re-reads every descriptor.
  void Reload();
  // The option's descriptor when it exists and is active; null otherwise.
  const SANE_Option_Descriptor *Active(const std::string &name) const;
  // Active and settable.
  bool Settable(const std::string &name) const;
  // The value of a one-word INT, FIXED or BOOL option (FIXED unfixed).
  std::optional<double> Number(const std::string &name) const;
  std::optional<std::string> Text(const std::string &name) const;
  // Sets it; SANE_STATUS_INVAL for an option that is missing, inactive, not
  // settable or of another type. The descriptors are read again when the
  // backend says they changed.
  SANE_Status SetNumber(const std::string &name, double value);
  SANE_Status SetText(const std::string &name, const std::string &value);
  // A number option's word list, or its range enumerated from min to max by
  // quant (at most limit values; none above it). Empty without a list.
  std::vector<double> NumberChoices(const std::string &name, size_t limit) const;
  std::vector<std::string> TextChoices(const std::string &name) const;
  // The range of a number option: min, max and quant, unfixed.
  bool Range(const std::string &name, double *min, double *max, double *quant) const;

  // Every option's name in the backend's order, for storing them all.
  std::vector<std::string> Names() const;

  // Option index (from 1) as a line of text, the fields of MSG_GET_TAG_TEXT;
  // nothing past the last option.
  std::optional<std::string> Describe(int index) const;
  // Sets option index from text: a number, yes or no, or one of its words,
  // checked against what it accepts. SANE_STATUS_INVAL for an option that
  // is missing, inactive, read-only, an array, or a value it does not take.
  SANE_Status SetFromText(int index, const std::string &text);

private:
  std::optional<int> IndexOf(const std::string &name) const;
  SANE_Status Set(int index, void *value);

  SANE_Handle handle_;
  std::vector<std::pair<std::string, int>> names_; // backend order
  std::vector<const SANE_Option_Descriptor *> descriptors_;
};

// A number in the option's unit as a SANE word of its type.
SANE_Word ToWord(const SANE_Option_Descriptor &descriptor, double value);
double FromWord(const SANE_Option_Descriptor &descriptor, SANE_Word word);

} // namespace sane_bridge

#endif
