// The order of a merged file that only grows, as the bridge's write leaves
// it.
//
// The line merge (carpeta::FundirLineas) keeps every line that either side
// added, but where both sides added lines at the same place it orders the
// two runs by their bytes, so the lines a client writes can land before
// lines another writer appended meanwhile: the file then changes before its
// end, under a client that is reading it in chunks. The bridge's write puts
// the merge's lines back in the order of arrival: in every stretch between
// lines that the file now and the client's content both hold, the file's own
// lines first, then the lines only the client brought. Nothing is added or
// dropped: the result holds the merge's lines, moved within those stretches.
//
// Thread safety: a pure function.
#ifndef KOBREL_PUENTE_FUNDIDO_H_
#define KOBREL_PUENTE_FUNDIDO_H_

#include <string>
#include <string_view>

namespace puente {

// `fundido` is carpeta::FundirLineas of some base, `ahora` (the file as it
// is now) and `datos` (the client's content), in that order.
std::string ahoraPrimero(std::string_view ahora, std::string_view datos, std::string fundido);

}  // namespace puente

#endif  // KOBREL_PUENTE_FUNDIDO_H_
