/*
 * Checks when a folder is taken to be case-sensitive. The table gives casesensitivetype a file
 * system's statfs magic and a case-folding flag, so none of those file systems has to be mounted.
 * The last test goes through casesensitivefolder with a path in a real temporary folder. In both,
 * whatever is not known to be case-sensitive counts as not.
 */
#include "common/foldercase.h"

#include <linux/magic.h>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/testname.h"

namespace {

// GoogleTest's printer finds it by the rows' namespace, which clang-tidy cannot see.
using fixture::PrintTo;  // NOLINT(misc-unused-using-decls)

struct fscase {
  const char* description;
  unsigned long type;
  bool casefolded = false;
  // Rows that leave this out expect false, as those for vfat, FUSE and the unknown magic do.
  bool sensitive = false;
};

// The statfs magic of file systems a collection lives on.
const fscase kFileSystems[] = {
    {.description = "ext4", .type = EXT4_SUPER_MAGIC, .sensitive = true},
    {.description = "ext4 folder with case folding", .type = EXT4_SUPER_MAGIC, .casefolded = true},
    {.description = "btrfs", .type = BTRFS_SUPER_MAGIC, .sensitive = true},
    {.description = "xfs", .type = XFS_SUPER_MAGIC, .sensitive = true},
    {.description = "tmpfs", .type = TMPFS_MAGIC, .sensitive = true},
    {.description = "tmpfs folder with case folding", .type = TMPFS_MAGIC, .casefolded = true},
    {.description = "f2fs folder with case folding", .type = F2FS_SUPER_MAGIC, .casefolded = true},
    {.description = "overlay", .type = OVERLAYFS_SUPER_MAGIC, .sensitive = true},
    {.description = "vfat", .type = MSDOS_SUPER_MAGIC},
    {.description = "exFAT", .type = EXFAT_SUPER_MAGIC},
    {.description = "SMB share", .type = SMB2_SUPER_MAGIC},
    {.description = "CIFS share", .type = CIFS_SUPER_MAGIC},
    {.description = "FUSE (ntfs-3g, fusefat, sshfs)", .type = FUSE_SUPER_MAGIC},
    {.description = "unknown", .type = 0x12345678},
};

class FolderCase : public testing::TestWithParam<fscase> {};

TEST_P(FolderCase, OnlyKnownCaseSensitiveFileSystemsTrustAStat) {
  EXPECT_EQ(casesensitivetype(GetParam().type, GetParam().casefolded), GetParam().sensitive);
}

INSTANTIATE_TEST_SUITE_P(Table, FolderCase, testing::ValuesIn(kFileSystems), fixture::rownames{});

// Shares its suite name with the TEST_P above without a clash, because GoogleTest registers that
// one as "Table/FolderCase".
TEST(FolderCase, AMissingFolderIsNotKnownCaseSensitive) {
  const fixture::tempfolder folder;
  EXPECT_FALSE(casesensitivefolder(folder.file("gone")));
}

}  // namespace
