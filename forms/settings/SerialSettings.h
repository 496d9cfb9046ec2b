#pragma once
// The serial-number settings' check (the show and START run it), the
// counters on the Device Setting page and the port panels' scanned SN and
// WWN edits.
#include <filesystem>
#include <optional>
#include <string>

#include "settings/SerialCounters.h"

class QLineEdit;
class QWidget;
class TMainForm;

// 1 when the last check found a broken rule.
extern unsigned char g_bSNMaskError;

// Takes the four serial controls into the settings, shows the lengths, a
// message per broken rule and the target serial number. Nothing before the
// window is ready.
void SerialNum_StringEditChange(TMainForm& form);

// The counter edits show the counters as the settings file holds them now;
// one the operator typed and has not saved stays as typed.
void ShowCountersOfFile(TMainForm& form);
// ... and so whenever `page` is shown.
void ShowCountersWhenShown(TMainForm& form, QWidget* page);
// The counter `edit` shows: the operator's only while its text differs from
// what the window last showed (a keystroke and its undo leave it the file's).
void TrackCounterEdit(QLineEdit* edit, settings::CounterId id);

// START's question about typed counters below the file's; yes only on a
// deliberate answer.
bool ConfirmTypedCounters(const std::string& question);
// Save INI's check before it writes `target`: nothing when the operator
// said no; else the word for the one save that follows (none needed when
// no counter would go below the file's), kept until that save is done.
std::optional<settings::CountersConfirmed> ConfirmSaveCounters(const std::filesystem::path& target);
