// Names of the job options that carry the external parameters to the
// filter. The filter is built without the pane's headers, so it keeps its own
// copy of them; a test holds it equal to the pane's and the host's naming.
#ifndef CHROMA_FILTER_JOBOPTIONNAMES_H
#define CHROMA_FILTER_JOBOPTIONNAMES_H

// The key-name option: its value N names the entries of the current printer.
#define PARAMSPLICE_KEY_NAME_OPTION "com.quon.print.PrintSettingsTicket.JTExtParams"

// The ticket's block-count entry is N followed by this text.
#define PARAMSPLICE_BLOCK_COUNT_KEY_SUFFIX "BlockCount"

// Suffixes the printing system adds to the names of number and bytes entries.
#define PARAMSPLICE_NUMBER_OPTION_SUFFIX "..n."
#define PARAMSPLICE_BYTES_OPTION_SUFFIX "..D."

// The block-count option: N followed by this text.
#define PARAMSPLICE_BLOCK_COUNT_SUFFIX PARAMSPLICE_BLOCK_COUNT_KEY_SUFFIX PARAMSPLICE_NUMBER_OPTION_SUFFIX

// The block options: N, "_", the block's index in decimal, then the bytes suffix.
#define PARAMSPLICE_BLOCK_NAME_FORMAT "%s_%d" PARAMSPLICE_BYTES_OPTION_SUFFIX

#endif
