// The PPD keyword that names a queue's dialog extension:
//   *APDialogExtension: "<path of the plug-in bundle>"
// read by the pane's host adapter and by the GTK module (C and C++).
#ifndef CHROMA_TOOLS_DIALOGEXTENSIONKEYWORD_H
#define CHROMA_TOOLS_DIALOGEXTENSIONKEYWORD_H

#define kPPDDialogExtensionKeyword "*APDialogExtension:"

#endif
