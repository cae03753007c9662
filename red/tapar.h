// What a peer's reply may put into a sentence for the person.
//
// A peer can send a secret back (a storage service that quotes the request
// it refused, a tool that echoes its input), in any form its reply carries;
// and a reply's body can be a whole HTML page. Tapar covers every place
// where a secret, or any run of 12 or more of its characters, can be read;
// Extracto turns a body into a short line of plain text.
//
// Thread safety: pure functions; each thread keeps the searches made for
// the last secrets it covered, for the next text with the same secrets,
// and the buffers a text is read into, for the next text.
#ifndef KOBREL_RED_TAPAR_H_
#define KOBREL_RED_TAPAR_H_

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace red {

// The shortest run of a secret's characters that is covered; a secret
// shorter than this is covered whole.
inline constexpr std::size_t kTramoSecreto = 12;

// A secret of fewer characters than this is short: it is covered only where
// it stands alone (no letter or digit touches it) and never read backwards.
// Passwords this short are refused where they are set.
inline constexpr std::size_t kSecretoCorto = 8;

// A secret of fewer characters than this is not looked for inside base64 or
// hexadecimal runs, where so few bytes turn up by chance.
inline constexpr std::size_t kCodificadoMinimo = 4;

// `texto` with every stretch that reads as `secreto`, or as any run of
// kTramoSecreto of its characters, replaced by "[oculto]". A stretch reads
// so in any letter case (Unicode case folding, so "ß" matches "SS"), in
// compatibility form, with white space, soft hyphens and other invisible
// format characters between its characters, split by line feeds, by "<wbr>"
// or by CDATA section markers, with any of its characters percent-encoded
// (in UTF-8 or in Latin-1), written as an XML or HTML character reference
// (numeric with any leading zeros, or named: "&ntilde;", "&commat;") or as
// a JSON escape (also several of these nested), and as standard or URL-safe
// base64 or as hexadecimal (together, in groups parted by a sign or a
// space, after "\x" or "0x": "70:40", "0x70, 0x40") of text that reads so,
// in UTF-8, Latin-1 or UTF-16 of either byte order, also base64 or
// hexadecimal once more. Numeric references may lack their ";", "%uXXXX",
// "\u{H…}", octal escapes ("\160") and quoted-printable ("=4A", MIME's
// "=?utf-8?q?…?=") read as the characters they stand for; punctuation and
// symbols between groups of the secret's characters are read through
// ("d9:c5:f9", "ab_cd", "ab, cd", "ab·cd"), and a run written backwards
// (accents kept on their letters) is a run too. Covering takes time in
// proportion to the text.
std::string Tapar(std::string texto, std::string_view secreto);

// `texto` with every stretch that reads as any of `secretos` covered, each
// looked for in the text as it came (one secret may be another's form).
std::string Tapar(std::string texto, std::initializer_list<std::string_view> secretos);
std::string Tapar(std::string texto, std::span<const std::string> secretos);

// A reply's body as a short line of plain text for a sentence: markup,
// comments, scripts and styles dropped, character references read, control
// characters dropped, every run of white space one space, cut at `maximo`
// bytes on a character boundary with "…" after what is kept.
std::string Extracto(std::string_view cuerpo, std::size_t maximo);

}  // namespace red

#endif  // KOBREL_RED_TAPAR_H_
