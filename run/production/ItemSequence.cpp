// The test items of a run in their fixed order, each behind its gate (tool
// mode and a few settings) and its enable byte. The first failing item's row
// is the drive's error code; after it the remaining enabled items are marked
// failed without running, except that a failed flash module test or loader
// block search ends the run at once.
#include <array>
#include <cstring>
#include <filesystem>
#include <span>

#include "QVLib/procedures/Diagnostics.h"
#include "QVLib/channel/DriveMode.h"
#include "QVLib/procedures/Erase.h"
#include "QVLib/procedures/FlashAccess.h"
#include "QVLib/procedures/GdpExec.h"
#include "QVLib/procedures/LoaderBlocks.h"
#include "QVLib/ports/PortScan.h"
#include "QVLib/channel/PortWait.h"
#include "QVLib/procedures/PowerCheck.h"
#include "QVLib/procedures/Preformat.h"
#include "QVLib/procedures/SortResultCheck.h"
#include "QVLib/procedures/SysFwTests.h"
#include "QVLib/channel/VendorCmd.h"
#include "QVLib/channel/VendorEncoders.h"
#include "base/Logger.h"
#include "platform/Paths.h"
#include "run/production/TestItems.h"
#include "run/production/WorkerRun.h"
#include "settings/Edition.h"
#include "settings/FlashConfig.h"

namespace {

constexpr uint32_t kResultScanPauseMs = 100;
constexpr uint32_t kSortInitPollMs = 1000;
constexpr int kSortInitPolls = 10;
constexpr uint8_t kCheckTablesCountersMark = 0xBB;

struct ItemOptions {
  // Null shows the item's name from tbl_TestItem.
  const char* stateText = nullptr;  // the item name unless given
  bool clearBuffer = true;
  bool endsRunOnFailure = false;
};

enum class ItemEnd { Next, EndRun };

// The standard step of an item whose gate holds. `run` answers the item's
// result; on failure it may record its own code (returning false with the
// failure flag already set).
ItemEnd StandardItem(WorkerRun& w, int row, const std::function<bool()>& run, ItemOptions options = {}) {
  // Item states set here: 0 not run, 2 in progress, 1 passed, -1 failed. A disabled item does not
  // advance the percentage.
  if (!w.Enabled(row)) {
    w.SetItemState(row, 0);
    return ItemEnd::Next;
  }
  w.SetItemState(row, 2);
  // Tested before the buffer is cleared, so skipped items leave the failing item's data in it.
  if (w.failed) {
    w.SetItemState(row, w.SkippedItemState());
    w.AdvancePercent();
    return ItemEnd::Next;
  }
  w.SetStateText(options.stateText ? options.stateText : tbl_TestItem[row].szItemName);
  if (options.clearBuffer) w.ClearBuffer();
  if (run()) {
    w.SetItemState(row, 1);
  } else if (w.StoppedByStation()) {
    // A stop caused by the station is not the drive's fault, so no error code is recorded and the
    // item returns to "not run".
    w.SetItemState(row, 0);
  } else {
    // An item that already recorded a more exact code keeps it: CheckTables may have failed with
    // ROW_BAD_BLOCK_OVER, and this item's own row must not follow it.
    if (!w.failed) w.Fail(row, true);
    w.SetItemState(row, -1);
    // Returns before the percentage moves. The caller has to act on EndRun itself, since nothing
    // here stops the sequence.
    if (options.endsRunOnFailure) return ItemEnd::EndRun;
  }
  w.AdvancePercent();
  return ItemEnd::Next;
}

// ---- Get Loader Block ----

bool LoaderBlockGate(const WorkerRun& w) {
  // The search is needed only when a later step will preformat (RIR only), download or upload.
  return (w.Rir() && w.Enabled(ROW_PREFORMAT)) || w.Enabled(ROW_DOWNLOAD) || w.Enabled(ROW_UPLOAD);
}

// False when the run ends here (this step or an earlier item failed).
bool GetLoaderBlock(WorkerRun& w) {
  w.SetStateText("Get Loader Block");
  const bool eraseSearch = w.Enabled(ROW_PREFORMAT) && w.Run().ui.preformatMode == PREFORMAT_MODE_ERASE_SEARCH;
  // A failed clear is only logged; the block search below still decides the step.
  if ((w.Sort() || eraseSearch) && !VP_PROC_ClearCodeBlock(w.Port()))
    MptDbgPrint("######### - ClearCodeBlock fail\n");
  // An earlier failure skips the search and also returns false. With download enabled, a failed
  // bus test therefore ends the run here, while without any item of LoaderBlockGate the later
  // items are still marked as skipped.
  if (!w.failed && !PROC_GetLoaderBlock(w.Port(), w.Buffer(), w.BufferSize())) w.Fail(ROW_LOADER_BLOCK, true);
  return !w.failed;
}

// ---- Preformat and Erase All Blocks ----

bool Preformat(WorkerRun& w, uint8_t eraseSearch, uint8_t laterToEarly) {
  uint8_t failStep = 0;
  const bool ok = VP_PROC_Preformat(w.Port(), std::span<uint8_t>(w.Buffer(), kPreformatResultBytes), eraseSearch,
                                    laterToEarly, 0, 0, &failStep);
  // Recorded on success too, so the step left by the flash interface test does not remain beside
  // this item's result.
  w.Record([failStep](PortDevInfo_t& p) { p.bFailStep = failStep; });
  return ok;
}

bool PreformatItem(WorkerRun& w) {
  AP_Instance_t& inst = AP_Instance[w.Port()];
  // Cleared first so that a shorter serial number leaves no tail of the previous one; at most 20
  // bytes are copied.
  std::memset(inst.sDriveSN, 0, sizeof inst.sDriveSN);
  std::memcpy(inst.sDriveSN, w.Serial().data(), std::min<size_t>(w.Serial().size(), 20));
  MptDbgPrint("Preformat##################### enEraseReBuildBad =%d, enLaterToEarly =%d \n ", w.S().enEraseReBuildBad,
              w.S().enLaterToEarly);
  return Preformat(w, w.S().enEraseReBuildBad, w.S().enLaterToEarly);
}

// ---- SORT items ----

bool EraseResultBlocks(WorkerRun& w) {
  SortResultBlocks table{};
  uint8_t sector[SECTOR_SIZE] = {};
  uint8_t status = 0;
  // A failed scan does not fail the item: the table stays all zero and is stored like that. Only
  // the erase below decides the result.
  if (VA_GDP_ScanRsltBlk(w.Port(), sector, &status)) std::memcpy(table.data(), sector, sizeof table);
  PortSleepMs(w.Port(), kResultScanPauseMs);
  SetPortSortResultBlocks(w.Port(), table);
  if (!VP_EraseSortResultBlocks(w.Port())) return false;
  MptDbgPrint("Erase Result pass \n");
  return true;
}

bool EraseAllBlocks(WorkerRun& w) {
  // Erase search on and later-to-early off are fixed here, whereas PreformatItem takes both from
  // the settings.
  if (!Preformat(w, 1, 0)) return false;
  MptDbgPrint("Erase all pass \n");
  return true;
}

// Polls the sorting firmware until its pattern is loaded. `linkMode`: the
// SATA-link item, which also takes "running" (1) as loaded.
bool PollSortStatus(WorkerRun& w, bool linkMode) {
  const uint8_t port = w.Port();
  // A stop request ends the loop with false, so the callers take their failure path.
  for (int initPolls = 0; !w.Stopped();) {
    if (!ItemProcedures().sortStatus(port, w.Buffer())) return false;
    // The signature shows that the page really is a status page; without it byte 4 means nothing
    // and the item fails at once.
    if (std::memcmp(w.Buffer(), "SORT", 4) != 0) {
      MptDbgPrint("VP PROC_SORT_STATUS return no log \n");
      return false;
    }
    const uint8_t status = w.Buffer()[4];
    if (status == 7) {
      MptDbgPrint("Port(%d)-Load pattern Fail!\n", port + 1);
      return false;
    }
    if (linkMode && (status == 8 || status == 1)) {
      MptDbgPrint("Port(%d)-Load pattern Pass or RDT Running !\n", port + 1);
      return true;
    }
    if (!linkMode && status == 8) {
      MptDbgPrint("Port(%d)-Load pattern Pass!\n", port + 1);
      return true;
    }
    if (status == 0) {
      MptDbgPrint("RDT FW Init! %d\n", initPolls);
      ++initPolls;
      PortSleepMs(port, kSortInitPollMs);
      // Counts only the answers with status 0, about one second apart. Ten are tolerated; the
      // eleventh raises the count to 11 and gives up after its pause.
      if (initPolls > kSortInitPolls) return false;
    }
  }
  return false;
}

// Marks the item failed after an earlier failure; true when it did.
bool SkippedAfterFailure(WorkerRun& w, int row) {
  // Gives the sorting items, which do not go through StandardItem, the same handling of an earlier
  // failure.
  if (!w.failed) return false;
  w.SetItemState(row, w.SkippedItemState());
  w.AdvancePercent();
  return true;
}

void CheckRdtFw(WorkerRun& w) {
  constexpr int row = ROW_CHECK_RDT_FW;
  if (!w.Enabled(row)) return w.SetItemState(row, 0);
  w.SetItemState(row, 2);
  if (SkippedAfterFailure(w, row)) return;
  w.SetStateText("Check RDT FW");
  w.ClearBuffer();
  // The jump, the vendor channel and the status poll are chained through `ok`: each runs only if
  // the one before it succeeded, and all three share one failure code.
  bool ok = VP_JumpToSorting(w.Port()) == 1;
  if (ok) {
    MptDbgPrint("JumpToSorting pass \n");
    ok = VP_EnableVendorCmd(w.Port(), 1);
    // A sorting firmware that refuses its vendor channel cannot report its
    // pattern load: the item fails with its code.
    if (!ok) MptDbgPrint("JumpToSorting EnableVendorCmd Fail \n");
  }
  if (ok) {
    w.SetStateText("RDT FW Mode");
    w.ClearBuffer(SECTOR_SIZE);
    ok = PollSortStatus(w, false);
  }
  if (ok) {
    w.SetItemState(row, 1);
  } else {
    w.Fail(row, true);
    w.SetItemState(row, -1);
  }
  w.AdvancePercent();
}

void SortingSataLink(WorkerRun& w) {
  constexpr int row = ROW_SORTING_SATA_LINK;
  if (!w.Enabled(row)) return w.SetItemState(row, 0);
  if (SkippedAfterFailure(w, row)) return;
  w.SetStateText("Sorting SATA Link");
  w.ClearBuffer();
  bool ok = VP_JumpToSorting(w.Port()) == 1;
  if (ok) {
    MptDbgPrint("GO SortingSATALine \n");
    // The answer is not checked here, unlike in CheckRdtFw, so the item's result rests on
    // PollSortStatus alone.
    VP_EnableVendorCmd(w.Port(), 1);
    w.SetStateText("Loading Sorting FW...");
    ok = PollSortStatus(w, true);
  }
  if (!ok) {
    w.Fail(row, false);
    w.SetItemState(row, -1);
  } else {
    w.SetItemState(row, 1);
    // A nonzero rdtStop books the port as sorted at once; otherwise it stays in the sorting state
    // with nSortStatus 1.
    const bool stopped = w.Run().rdtStop != 0;
    w.Record([stopped](PortDevInfo_t& p) {
      if (stopped) {
        p.nSortState = STATUS_SORTED;
      } else {
        p.nSortState = STATUS_SORTING;
        p.nSortStatus = 1;
      }
    });
  }
  w.AdvancePercent();
}

// ---- Download ----

// "<log><SN>_EB.txt", or the first free "<log><SN>(k)_EB.txt". The serial
// number comes from a drive or a barcode: only a safe set of its characters
// reaches the name.
std::string ErrorBlockFileName(const std::string& logFolder, const std::string& serial) {
  const std::string base = logFolder + platform::SafeFileNamePart(serial);
  std::string name = base + "_EB.txt";
  // Numbering starts at 0: after "A1_EB.txt" come "A1(0)_EB.txt" and "A1(1)_EB.txt". No file is
  // created here, so the name is free only at the moment of the test.
  for (int k = 0; std::filesystem::exists(name); ++k) name = base + "(" + std::to_string(k) + ")_EB.txt";
  return name;
}

bool Download(WorkerRun& w, const std::string& errorBlockFile) {
  // The flash ID result decides only the log line; the download follows either way.
  if (w.S().bEnSDML_UI && VA_ReadFlashID(w.Port(), 0, 0, w.Buffer(), 1, 0, 0)) MptDbgPrint("Change ID 4 to 1 Lun");
  const DownloadArgs args{w.Serial(), w.Wwn(), w.Psid(), errorBlockFile};
  return ItemProcedures().download(w.Port(), w.Buffer(), args);
}

// ---- RIR items under the system firmware ----

bool RwTest(WorkerRun& w) {
  if (VP_FW_RWTest(w.Port(), w.Buffer())) return true;
  MptDbgPrint("RW Test fail port(%d)\n", w.Port());
  w.ClearBuffer();  // the slot keeps zeros, not the test's data
  return false;
}

bool CheckTables(WorkerRun& w) {
  uint32_t counters[5] = {};
  // The second check runs only if the first succeeded; otherwise the counters stay zero and `ran`
  // is false, so zero counters alone do not mean a pass.
  const bool ran = ItemProcedures().checkTables(w.Port(), w.Buffer()) &&
                   ItemProcedures().qcCheckTables(w.Port(), w.Buffer(), counters);
  // Counter 0 is not part of the verdict: {5,0,0,0,0} passes, while {0,0,1,0,0} fails.
  const bool clean = counters[1] == 0 && counters[2] == 0 && counters[3] == 0 && counters[4] == 0;
  if (ran && clean) {
    // The earlier edition sends no model string after a passed check.
    const bool earlier = settings::CurrentEdition() == settings::Edition::Earlier;
    if (w.S().bEnKWString && !earlier) {
      uint8_t sector[SECTOR_SIZE] = {};
      std::memcpy(sector, w.S().KW_String, strnlen(w.S().KW_String, sizeof w.S().KW_String));
      MptDbgPrint("KW_String = %s", reinterpret_cast<const char*>(sector));
      // The answer is not tested, so a model string that could not be set does not fail the item.
      VC_SYS_SetKWString(w.Port(), sector);
    }
    return true;
  }
  if (ran) {
    w.Buffer()[0] = kCheckTablesCountersMark;
    // Counter n starts at byte 1 + 4n. A counter 2 of value 3 is stored as 03 00 00 00 in bytes 9
    // to 12.
    std::memcpy(w.Buffer() + 1, counters, sizeof counters);  // little-endian, counter 0 first
  }
  MptDbgPrint("Check Tables fail port(%d)\n", w.Port());
  // The mark in byte 0 separates checks that ran and counted too much from checks that did not
  // complete. Fail is called here so that StandardItem does not add its own row.
  w.Fail(w.Buffer()[0] == kCheckTablesCountersMark ? ROW_BAD_BLOCK_OVER : ROW_CHECK_TABLES, true);
  return false;
}

bool ClearSmart(WorkerRun& w) {
  if (VP_FW_ClearSetSmart(w.Port(), w.Buffer())) return true;
  MptDbgPrint("Clear SMART fail port(%d)\n", w.Port());
  return false;
}

bool SetMaxLba(WorkerRun& w) {
  uint64_t lba = 0;
  // Copies eight bytes whatever the field's type is, so the setting must be at least that large.
  std::memcpy(&lba, &w.S().SetMaxLBAValue, sizeof lba);
  return VP_SetMaxLBA(w.Port(), w.Buffer(), lba);
}

// Serial number at 0 and model at 28, each an ATA string (byte pairs swapped).
std::array<uint8_t, SYS_DEVICE_INFO_SIZE> DeviceInfoBlock(const std::string& serial, const std::string& model) {
  // Starts as zeros, so short strings are zero-padded and bytes 20 to 27 between the two fields
  // stay 0. Longer strings are cut at 20 and 40 bytes.
  std::array<uint8_t, SYS_DEVICE_INFO_SIZE> block{};
  std::memcpy(block.data(), serial.data(), std::min<size_t>(serial.size(), 20));
  std::memcpy(block.data() + 28, model.data(), std::min<size_t>(model.size(), 40));
  // "AB12" becomes "BA21". The swap covers the whole field, so with an odd length the last
  // character changes places with a padding zero.
  SwapBytePairs(block.data(), 20);
  SwapBytePairs(block.data() + 28, 40);
  return block;
}

bool ModifyDeviceInfo(WorkerRun& w) {
  VP_JumpToSystem(w.Port(), w.Buffer());
  // Has to follow the jump, which is handed the same buffer; otherwise its bytes could remain
  // behind the block copied in below.
  w.ClearBuffer();
  // The model is asked for by port, because an inherited model number is kept per port and not in
  // the shared snapshot.
  const auto block = DeviceInfoBlock(w.Serial(), ModelNumFor(w.Port()));
  std::memcpy(w.Buffer(), block.data(), block.size());
  VP_EnableVendorCmd(w.Port(), 1);
  MptDbgPrint("Clear SMART INFO\n");
  VC_SYS_ClearSmartAttr(w.Port());
  // Only this last command decides the item; the answers of the jump, the vendor channel and the
  // SMART clear are not looked at.
  return VC_SYS_SetDeviceInfo(w.Port(), 5, w.Buffer()) == 1;
}

}  // namespace

void RunTestItems(WorkerRun& w) {
  const uint8_t port = w.Port();
  uint8_t* buffer = w.Buffer();
  // Asked again between items, since a stop request does not end the sequence by itself. A failed
  // item normally does not return either: the flag it leaves makes the later items mark themselves
  // skipped.
  auto stopped = [&w] { return w.Stopped(); };

  // A failed module test returns before any later item is reached, so their rows are not marked as
  // skipped.
  if (StandardItem(w, ROW_FLASH_MODULE, [&] { return VP_PROC_CheckFlashModule(port, buffer, w.BufferSize()); },
                   {.endsRunOnFailure = true}) == ItemEnd::EndRun || stopped())
    return;
  StandardItem(w, ROW_BUS_INTERFACE, [&] { return VP_PROC_BusInterfaceTest(port, buffer); });
  if (stopped()) return;
  StandardItem(w, ROW_FLASH_INTERFACE, [&] {
    uint8_t step = 0, errCB = 0;
    // Both fields are zeroed before the test so that old values do not show while it runs, then
    // written again whether it passes or fails.
    w.Record([](PortDevInfo_t& p) { p.bFailStep = p.bErrCB = 0; });
    const bool ok = VP_PROC_FlashInterfaceTest(port, buffer, &step, &errCB);
    w.Record([step, errCB](PortDevInfo_t& p) {
      p.bFailStep = step;
      p.bErrCB = errCB;
    });
    return ok;
  });
  if (stopped()) return;
  StandardItem(w, ROW_DRAM, [&] {
    uint8_t result = 0;
    return VP_PROC_DramInterfaceTest(port, buffer, &result);
  });
  if (stopped() || (LoaderBlockGate(w) && !GetLoaderBlock(w))) return;
  if (w.Rir()) StandardItem(w, ROW_PREFORMAT, [&] { return PreformatItem(w); });
  if (stopped()) return;
  // When the mode or the setting excludes the power check its row is not touched at all, whereas a
  // disabled item behind an open gate is set to 0.
  if (w.Sort() && w.S().bEnCheckPower) StandardItem(w, ROW_CHECK_POWER, [&] { return VP_CheckPower(port) == 1; });
  if (w.Sort()) {
    // Comes before the full erase, because it scans for the result blocks and keeps their table
    // for the port.
    StandardItem(w, ROW_ERASE_RESULT_BLOCKS, [&] { return EraseResultBlocks(w); });
    if (stopped()) return;
    StandardItem(w, ROW_ERASE_ALL_BLOCKS, [&] { return EraseAllBlocks(w); });
  }
  if (stopped()) return;
  const std::string errorBlockFile = ErrorBlockFileName(w.Run().ui.logFolder, w.Serial());
  StandardItem(w, ROW_DOWNLOAD, [&] { return Download(w, errorBlockFile); });
  if (stopped()) return;
  if (w.Sort()) {
    CheckRdtFw(w);
    if (stopped()) return;
    SortingSataLink(w);
  }
  if (stopped()) return;
  StandardItem(w, ROW_UPLOAD, [&] { return ItemProcedures().upload(port, buffer); });
  if (w.Rir()) {
    if (stopped()) return;
    // Printed for any enabled item, even one that StandardItem then skips after a failure, so this
    // log line does not prove that the test ran.
    if (w.Enabled(ROW_RW_TEST)) MptDbgPrint("GO RWT \n");
    StandardItem(w, ROW_RW_TEST, [&] { return RwTest(w); });
    if (stopped()) return;
    if (w.Enabled(ROW_CHECK_TABLES)) MptDbgPrint("GO CT \n");
    StandardItem(w, ROW_CHECK_TABLES, [&] { return CheckTables(w); });
    if (stopped()) return;
    if (w.Enabled(ROW_CLEAR_SMART)) MptDbgPrint("OP_ClearSMART \n");
    StandardItem(w, ROW_CLEAR_SMART, [&] { return ClearSmart(w); }, {.clearBuffer = false});
  }
  if (stopped()) return;
  // Runs in every tool mode, as does the device info item; only the enable byte and an earlier
  // failure hold them back. The buffer is passed on with its previous content.
  StandardItem(w, ROW_SET_MAX_LBA, [&] { return SetMaxLba(w); }, {.clearBuffer = false});
  if (stopped()) return;
  StandardItem(w, ROW_MODIFY_DEVICE_INFO, [&] { return ModifyDeviceInfo(w); });
}
