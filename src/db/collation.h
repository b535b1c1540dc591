#pragma once

#include <QByteArray>

#include <cstdint>

#include <string>

// Ordering of cp1250 texts for client-side sorting, as the server's Czech collation orders
// them: letters without regard to case, Czech letters with a háček after their base letter
// (c < č, r < ř, s < š, z < ž), "ch" as one letter after h, other accented letters with their
// base letter; ties broken by the bytes themselves.
namespace db::collation {

// The weight of every cp1250 byte (all at least 1); "ch" weighs chWeight() as one letter.
const unsigned char* weights();
unsigned char chWeight();

// Appends the weights of a text, one per letter, to out; returns how many were appended.
std::size_t appendWeights(std::string& out, const char* text, unsigned long len);

int compare(const char* a, unsigned long alen, const char* b, unsigned long blen);

// The first eight weights packed into a number: comparing prefixes orders most texts
// without touching the texts again.
std::uint64_t prefixKey(const char* text, unsigned long len);

} // namespace db::collation
