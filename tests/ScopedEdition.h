#pragma once
// Runs part of a test in one edition and gives the edition before back at
// its end, so a failing assertion cannot leave the next test in the wrong one.
#include "settings/Edition.h"

class ScopedEdition {
 public:
  explicit ScopedEdition(settings::Edition edition) : saved_(settings::CurrentEdition()) {
    settings::SetEdition(edition);
  }
  ~ScopedEdition() { settings::SetEdition(saved_); }
  ScopedEdition(const ScopedEdition&) = delete;
  ScopedEdition& operator=(const ScopedEdition&) = delete;

 private:
  settings::Edition saved_;
};

inline const char* EditionName(settings::Edition edition) {
  return edition == settings::Edition::Earlier ? "earlier" : "current";
}
