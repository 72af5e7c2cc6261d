// The files a run puts in place only when it ends well (players.dat, the
// ratings page): each is written whole as a spare beside its place, and only
// when every spare is written are they renamed into place, one after the
// other. A failure before the renames leaves every old file as it was; a
// rename that fails puts back those before it, so it does too; and nothing
// that can fail comes after them.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace fragsum {

// Makes way for the spare `spare_path`: a stale spare that an earlier run
// left, a file or a link, is removed without following it; a directory there
// is failure 75. Nothing there (or no folder there) is fine.
void RemoveStaleSpare(const std::string& spare_path);

// Syncs the folder that holds `path`, so that a rename into it reaches the
// disk; a folder that cannot be synced still holds the file.
void SyncFolderOf(const std::string& path);

class SpareFiles {
 public:
  SpareFiles() = default;
  // Removes every spare that was not renamed into place.
  ~SpareFiles();
  SpareFiles(const SpareFiles&) = delete;
  SpareFiles& operator=(const SpareFiles&) = delete;

  // Makes ready the spare `spare_path` of `final_path`, to be written by the
  // caller: the place must hold a plain file or nothing (a link there is
  // failure 75 and is not followed; a directory too), and a stale spare is
  // removed (RemoveStaleSpare). From now on the spare is this set's: it is
  // removed unless it is renamed into place.
  void Add(const std::string& spare_path, const std::string& final_path);

  // A step carried out among the renames, in the order it was added (the
  // commit of a database that goes with the files renamed after it).
  void AddStep(std::function<void()> step);

  // Puts the spare of `final_path`, when the set has one, last in the order.
  void MoveToEnd(const std::string& final_path);

  // Renames every spare over its place, in the order they were added, and
  // syncs their folders; a step is carried out in its place. The old files
  // are kept until every rename is done (exchanged with their spares where
  // the file system exchanges files, else linked as KeptPathOf(place), or
  // copied where it has no links): when a rename or a step fails, the files
  // renamed before it are put back (a place that was empty is emptied again;
  // a step carried out stays so), the spares not yet renamed are removed,
  // and its failure is raised. A failure in keeping the old files comes
  // before any rename.
  void RenameAll();

  // The rename `index` (counted from 0) of RenameAll fails as a folder that
  // may not be written refuses it; for tests. Negative: none.
  void FailRenameForTest(int index) { fail_rename_ = index; }
  // The old files are kept as copies, as on a file system without links
  // or exchanges; for tests.
  void CopyKeptFilesForTest() { copy_kept_ = true; }
  // The old files left over once every file is in place are removed on up
  // to `threads` threads (freeing their blocks is most of a removal).
  void SetThreads(int threads) { threads_ = threads; }

  // Where the old file of `final_path` is kept while the renames go on.
  static std::string KeptPathOf(const std::string& final_path) { return final_path + ".old"; }

 private:
  struct Spare {
    std::string spare_path;
    std::string final_path;
    std::function<void()> step;  // set for a step, which has no paths
    bool kept = false;  // the old file is kept under KeptPathOf(final_path)
    bool placed = false;     // renamed into place
    bool had_old = false;    // the place held a file when the renames began
    bool exchanged = false;  // placed by exchange: the old file is under spare_path
  };
  // Keeps the old file of `spare` before it is renamed over.
  void KeepOld(Spare& spare);
  // Puts `spare` in its place; false with errno set when it cannot be.
  bool PlaceSpare(Spare& spare) const;
  // Whether the file system of the first spare with an old file exchanges
  // files (tried on the spare and a file of its own, and undone); with no old
  // file, there is nothing to keep.
  bool ExchangesFiles() const;
  // Renames the spares [begin, end) into place, `first_rename` being the
  // count of renames before them; a failure puts back every spare placed.
  void PlaceSpares(size_t begin, size_t end, int first_rename);
  // Puts back the old files of the spares placed so far, the last first.
  void PutBack();
  std::vector<Spare> spares_;
  size_t renamed_ = 0;
  int fail_rename_ = -1;
  bool copy_kept_ = false;
  bool exchanging_ = false;  // old files are kept by exchanging them
  int threads_ = 1;
};

}  // namespace fragsum
