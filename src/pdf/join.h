#pragma once

#include <QString>

namespace pdf {

// Appends the pages of pageFile behind the pages of target.
//
// When target does not exist yet, pageFile (which must be a readable PDF) is moved to target.
// Otherwise the joined document is written beside target under a temporary name and renamed
// over it, so target is either the complete joined document or exactly what it was before.
// On success pageFile is gone (its pages now live in target). On failure target and pageFile
// are left as they were, no temporary file remains, and *error (when given) says why.
bool appendPages(const QString& target, const QString& pageFile, QString* error = nullptr);

// The number of pages of a PDF file that reads without damage: its cross-reference table and
// objects intact and every page reachable. A missing, empty, truncated or otherwise damaged
// file gives -1 and *error (when given) says why. Every PDF the program makes is checked so
// before it replaces anything.
int pageCount(const QString& path, QString* error = nullptr);

} // namespace pdf
