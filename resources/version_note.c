/* The Linux plug-in file's version, as an ELF note (owner "Optifix", type 1, the
 * version text): `readelf -n` shows it, and `optifix --version` reads it from the file
 * without loading it, as a Windows file's version resource is read. */
#include <stdint.h>

#include "optifix_version.h"

#define OPTIFIX_NOTE_TYPE_VERSION 1

struct OptifixVersionNote {
    uint32_t nameSize, descSize, type;
    char name[8];                       /* "Optifix" and its terminator: 8, a multiple of 4 */
    char desc[(sizeof OPTIFIX_VERSION + 3) / 4 * 4];
};

__attribute__((section(".note.optifix.version"), used, aligned(4)))
static const struct OptifixVersionNote optifixVersionNote = {
    8, sizeof OPTIFIX_VERSION, OPTIFIX_NOTE_TYPE_VERSION, "Optifix", OPTIFIX_VERSION};
