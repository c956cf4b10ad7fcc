// The XML forms, parsed by pugixml into a tree a piece at a time: a big
// DAT is cut after the end tags of the root's children into pieces of about
// a mebibyte, each parsed on its own and read (a few ahead on worker
// threads, when the caller gives some), so only a few pieces' trees are
// held at once. A cut that does not fall between two of the root's
// children leaves a piece that does not parse; the whole document is then
// parsed in one, which also gives the fault of a malformed one. This file
// holds the frame both forms share and the datafile form;
// dat_software_list.cc the other.
#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>
#include <utility>

#include "parallel/ordered_work.h"
#include "platform/ascii.h"
#include "verify/dat.h"
#include "verify/dat_xml_reader.h"

namespace romid {

namespace dat_xml {

void Reader::fail(const pugi::xml_node& node, std::string why) {
  if (failed()) return;
  faultAt = static_cast<std::size_t>(node.offset_debug() + shift);
  reason = std::move(why);
}

void Reader::readRom(const pugi::xml_node& element) {
  const bool list = form == Form::softwareList;
  if (list && !element.attribute("name")) return;  // a continuation or a fill
  DatRom rom;
  rom.game = static_cast<std::uint32_t>(dat->games.size() - 1);
  bool hasSize = false;
  for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
    const char* const key = a.name();
    if (!isKeptKey(key)) continue;  // offset, loadflag and the like, unread
    const std::string_view value = a.value();
    std::string why;
    if (named(key, "name")) {
      rom.name = value;
    } else if (named(key, "size")) {
      why = dat_fields::setSize(rom, value, list);
      hasSize = true;
    } else if (named(key, "status")) {
      why = dat_fields::setStatus(rom, value, list);
    } else if (dat_fields::isDigestKey(key)) {
      why = dat_fields::setDigest(rom, key, value);
    }
    if (!why.empty()) return fail(element, why);
  }
  if (rom.name.empty()) return fail(element, dat_fields::romWithoutName);
  if (!hasSize) return fail(element, dat_fields::romWithoutSize);
  dat->roms.push_back(std::move(rom));
}

namespace {

// text without its leading and trailing blanks.
std::string_view trimmed(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && isAsciiBlank(text[end - 1])) --end;
  std::size_t begin = 0;
  while (begin < end && isAsciiBlank(text[begin])) ++begin;
  return text.substr(begin, end - begin);
}

}  // namespace

std::string elementText(const pugi::xml_node& element) {
  // Text before any child is the element's own value (see pieceOptions).
  if (!element.first_child()) return std::string(trimmed(element.value()));
  std::string text = element.value();
  // In document order, without recursion: down to a first child, else on to
  // the next sibling of the nearest node that has one.
  pugi::xml_node node = element.first_child();
  while (node && node != element) {
    const pugi::xml_node_type type = node.type();  // an element's value: its first text
    if (type == pugi::node_pcdata || type == pugi::node_cdata || type == pugi::node_element)
      text += node.value();
    if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node != element && !node.next_sibling()) node = node.parent();
    if (node != element) node = node.next_sibling();
  }
  return std::string(trimmed(text));
}

namespace {

void readDatafileChild(Reader& r, const pugi::xml_node& child) {
  const char* const name = child.name();
  if (named(name, "header")) {
    if (const pugi::xml_node system = child.child("name")) r.dat->system = elementText(system);
  } else if (named(name, "game") || named(name, "machine")) {
    const pugi::xml_attribute gameName = child.attribute("name");
    if (!gameName || *gameName.value() == '\0') return r.fail(child, dat_fields::gameWithoutName);
    r.dat->games.emplace_back(gameName.value());
    for (const pugi::xml_node& rom : child.children("rom")) {
      r.readRom(rom);
      if (r.failed()) return;
    }
  }
}

// Reads the element children of parent (the root, or a piece parsed as a
// fragment), up to the first fault.
void readChildren(Reader& r, const pugi::xml_node& parent) {
  for (const pugi::xml_node& child : parent.children()) {
    if (child.type() != pugi::node_element) continue;
    if (r.form == Reader::Form::softwareList) readSoftwareListChild(r, child);
    else readDatafileChild(r, child);
    if (r.failed()) return;
  }
}

// Takes the form from the root element and reads the root's own attributes;
// then the declarations before it: an entity declaration is refused.
void readRoot(Reader& r, const pugi::xml_document& document) {
  for (const pugi::xml_node& node : document.children()) {
    if (node.type() != pugi::node_doctype) continue;
    const char* declaration = std::strstr(node.value(), "<!ENTITY");
    if (declaration == nullptr) continue;
    r.faultAt = static_cast<std::size_t>(node.offset_debug() + (declaration - node.value()) + r.shift);
    r.reason = "entity declarations are not accepted";
    return;
  }
  const pugi::xml_node root = document.document_element();
  const std::string_view name = root.name();
  if (name == "datafile") {
    r.form = Reader::Form::datafile;
  } else if (name == "softwarelist") {
    r.form = Reader::Form::softwareList;
    readSoftwareListRoot(r, root);
  } else {
    return r.fail(root, "the root element is not datafile or softwarelist");
  }
  for (pugi::xml_node next = root.next_sibling(); next; next = next.next_sibling())
    if (next.type() == pugi::node_element) return r.fail(next, "junk after document element");
}

// Text that is an element's first child is kept in the element itself, a
// node the fewer (see elementText).
constexpr unsigned pieceOptions = pugi::parse_default | pugi::parse_embed_pcdata;

// A document that does not parse: the fault, in the words a DAT's author
// knows from other XML tools. A piece cut short gives its end.
void parseFault(Reader& r, const pugi::xml_parse_result& result, std::size_t size) {
  const std::size_t at = static_cast<std::size_t>(result.offset);
  const bool atEnd = at + 1 >= size;
  std::size_t where = atEnd ? size : at;
  const char* why = "not well-formed (invalid token)";
  if (result.status == pugi::status_out_of_memory) throw std::bad_alloc();
  if (result.status == pugi::status_no_document_element) why = "no element found";
  else if (result.status == pugi::status_end_element_mismatch) why = atEnd ? "no element found" : "mismatched tag";
  else if (atEnd) why = "unclosed token";
  if (where < r.faultAt) {
    r.faultAt = where;
    r.reason = why;
  }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isNameByte(char c) {
  return isDigit(c) || isLowerAscii(c) || isUpperAscii(c) || c == '_' || c == ':' || c == '-' ||
         c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

// The first '&' at or after from that does not start one of XML's own
// references (the five named ones, or a character's number), else noFault.
// pugixml leaves such an '&' as it is; in text or an attribute it is a fault.
std::size_t strayAmpersand(std::string_view doc, std::size_t from) {
  static constexpr std::string_view named[] = {"amp;", "lt;", "gt;", "quot;", "apos;"};
  for (std::size_t at = doc.find('&', from); at != std::string_view::npos; at = doc.find('&', at + 1)) {
    const std::string_view rest = doc.substr(at + 1, 16);
    if (std::any_of(std::begin(named), std::end(named),
                    [&](std::string_view n) { return rest.starts_with(n); }))
      continue;
    const bool hex = rest.starts_with("#x");
    const std::size_t first = hex ? 2 : rest.starts_with("#") ? 1 : 0;
    std::size_t i = first;
    while (i < rest.size() && (hex ? isHexDigit(rest[i]) : isDigit(rest[i]))) ++i;
    if (first > 0 && i > first && i < rest.size() && rest[i] == ';') continue;
    return at;
  }
  return noFault;
}

// Why the '&' at the start of rest is a fault: a name and ';' after it name
// an entity nobody declared; anything else is no reference at all.
const char* strayReason(std::string_view rest) {
  std::size_t i = 1;
  while (i < rest.size() && isNameByte(rest[i])) ++i;
  return i > 1 && i < rest.size() && rest[i] == ';' ? "undefined entity"
                                                     : "not well-formed (invalid token)";
}

// The node of document (parsed with every kind of node kept) that the byte
// at offset belongs to: the last to start at or before it.
pugi::xml_node ownerOf(const pugi::xml_document& document, std::size_t offset) {
  pugi::xml_node owner;
  pugi::xml_node node = document.first_child();
  while (node) {
    if (static_cast<std::size_t>(node.offset_debug()) > offset) break;
    owner = node;
    if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node && !node.next_sibling()) node = node.parent();
    if (node) node = node.next_sibling();
  }
  return owner;
}

// The first stray '&' in text or an attribute (one in a comment, a CDATA
// section, a processing instruction or the DOCTYPE is only a byte), before
// limit: keeps it as the fault when it comes first.
void strayFault(Reader& r, std::string_view doc, std::size_t limit) {
  std::size_t at = strayAmpersand(doc, 0);
  if (at == noFault || at >= std::min(limit, r.faultAt)) return;
  pugi::xml_document every;
  every.load_buffer(doc.data(), doc.size(), pugi::parse_full, pugi::encoding_utf8);
  for (; at != noFault && at < std::min(limit, r.faultAt); at = strayAmpersand(doc, at + 1)) {
    const pugi::xml_node_type type = ownerOf(every, at).type();
    if (type != pugi::node_element && type != pugi::node_pcdata) continue;
    r.faultAt = at;
    r.reason = strayReason(doc.substr(at, 256));
    return;
  }
}

// Whether the start tag at offset (its '<') ends before limit: a fault
// found in the tree at an element whose tag the parser stopped inside is the
// parser's, not the element's.
bool startTagEndsBefore(std::string_view doc, std::size_t offset, std::size_t limit) {
  char quote = 0;
  for (std::size_t i = offset; i < std::min(limit, doc.size()); ++i) {
    if (quote != 0) {
      if (doc[i] == quote) quote = 0;
    } else if (doc[i] == '"' || doc[i] == '\'') {
      quote = doc[i];
    } else if (doc[i] == '>') {
      return true;
    }
  }
  return false;
}

// Parses doc in one and reads it whole: the fault that comes first (the
// parser's, a stray '&' or the catalogue's) is kept.
void readWhole(Reader& r, std::string_view doc) {
  pugi::xml_document document;
  const pugi::xml_parse_result result =
      document.load_buffer(doc.data(), doc.size(), pieceOptions | pugi::parse_doctype, pugi::encoding_utf8);
  r.shift = 0;
  if (result || result.status != pugi::status_no_document_element) {
    readRoot(r, document);
    if (!r.failed()) readChildren(r, document.document_element());
  }
  if (!result) {
    const std::size_t stop = static_cast<std::size_t>(result.offset);
    if (r.failed() && (r.faultAt > stop || !startTagEndsBefore(doc, r.faultAt - 1, stop + 1)))
      r.faultAt = noFault;
    parseFault(r, result, doc.size());
  }
  strayFault(r, doc, result ? doc.size() : static_cast<std::size_t>(result.offset));
}

// The fuzzing build makes pieces small, so its inputs are cut too.
#ifdef ROMID_DAT_XML_PIECE
constexpr std::size_t pieceSize = ROMID_DAT_XML_PIECE;
#else
constexpr std::size_t pieceSize = std::size_t{1} << 20;
#endif

// The end tags of the root's children the cuts go after, by the root's name
// (empty for a root of neither form, which is read whole).
std::vector<std::string_view> childEndTags(std::string_view root) {
  if (root == "datafile") return {"</game>", "</machine>"};
  if (root == "softwarelist") return {"</software>"};
  return {};
}

// The offset just after the first of tags at or after from, else noFault.
std::size_t nextCut(std::string_view doc, std::size_t from, const std::vector<std::string_view>& tags) {
  // A window at a time, so a tag the document does not use is not looked
  // for to its end at every cut.
  constexpr std::size_t window = std::size_t{1} << 18;
  for (std::size_t start = from; start < doc.size(); start += window) {
    std::size_t cut = noFault;
    for (const std::string_view tag : tags) {
      const std::size_t stop = std::min({cut, start + window + tag.size() - 1, doc.size()});
      const auto end = doc.begin() + static_cast<std::ptrdiff_t>(stop);
      const auto at = std::search(doc.begin() + static_cast<std::ptrdiff_t>(start), end,
                                  std::boyer_moore_horspool_searcher(tag.begin(), tag.end()));
      if (at != end) cut = static_cast<std::size_t>(at - doc.begin()) + tag.size();
    }
    if (cut != noFault) return cut;
  }
  return noFault;
}

// The most threads that parse pieces ahead of the calling thread: each
// thread's memory is fresh (its pages faulted in), so more cost more than
// they give (bench/RESULTS.md).
constexpr unsigned maxPieceWorkers = 4;

// A piece's tree and the bytes it was parsed from in place.
struct Piece {
  pugi::xml_document document;
  std::string bytes;
};

// The pieces done with, kept for the next ones: a piece's buffer is as big
// as a piece, and fresh memory costs a fault per page at its first use.
class PiecePool {
 public:
  std::unique_ptr<Piece> take() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (free_.empty()) return std::make_unique<Piece>();
    std::unique_ptr<Piece> piece = std::move(free_.back());
    free_.pop_back();
    return piece;
  }
  void give(std::unique_ptr<Piece> piece) {
    piece->document.reset();
    const std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(std::move(piece));
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<Piece>> free_;
};

// Parses before, text and after, one after the other, as a document or a
// fragment into piece: false when they do not parse.
bool parsePiece(Piece& piece, std::string_view before, std::string_view text, std::string_view after,
                unsigned options) {
  piece.document.reset();
  piece.bytes.reserve(before.size() + text.size() + after.size());
  piece.bytes.assign(before);
  piece.bytes.append(text);
  piece.bytes.append(after);
  return piece.document.load_buffer_inplace(piece.bytes.data(), piece.bytes.size(), options,
                                            pugi::encoding_utf8);
}

// The name of the first element of prolog, as far as a look at its
// declarations, comments and DOCTYPE tells; empty when it does not.
std::string rootName(std::string_view prolog) {
  std::size_t at = 0;
  while ((at = prolog.find('<', at)) != std::string_view::npos) {
    const std::string_view rest = prolog.substr(at);
    std::string_view end = rest.starts_with("<?")                    ? "?>"
                           : rest.starts_with("<!--")                ? "-->"
                           : rest.starts_with("<!") && rest.find('[') < rest.find('>') ? "]"
                           : rest.starts_with("<!")                  ? ">"
                                                                     : "";
    if (end.empty()) break;
    at = prolog.find(end, at + 2);
    if (at == std::string_view::npos) return {};
  }
  std::size_t i = at + 1;
  while (i < prolog.size() && isNameByte(prolog[i])) ++i;
  return at == std::string_view::npos ? std::string() : std::string(prolog.substr(at + 1, i - at - 1));
}

// A document read in pieces: piece i is [cuts[i], cuts[i + 1]) of doc.
struct PiecePlan {
  std::string_view doc;
  std::string root;
  Reader::Form form = Reader::Form::unknown;
  std::vector<std::size_t> cuts;
  PiecePool* pool = nullptr;
};

// What reading a piece gave: whether it parsed, its games and ROMs (a ROM's
// game counted within the piece) and its first fault. Filled on a worker,
// or on the calling thread when no worker got to it first.
struct PieceResult {
  bool done = false, parsed = false;
  Dat dat;
  std::size_t faultAt = noFault;
  std::string reason;
};

// Parses piece i of plan, the first with the root closed after it, the last
// with the root opened before it, those between as fragments, and reads it
// into result; its tree is dropped again.
void readPieceOf(const PiecePlan& plan, std::size_t i, PieceResult& result) {
  const std::size_t last = plan.cuts.size() - 2;
  const std::string open = i == last ? "<" + plan.root + ">" : "";
  const std::string close = i == 0 ? "</" + plan.root + ">" : "";
  const std::string_view text = plan.doc.substr(plan.cuts[i], plan.cuts[i + 1] - plan.cuts[i]);
  result.done = true;
  // A stray '&' is found by reading the whole document (see strayFault).
  if (strayAmpersand(text, 0) != noFault) return;
  // Line ends need no work in a piece without a CR.
  const unsigned eol = text.find('\r') == std::string_view::npos ? 0u : unsigned{pugi::parse_eol};
  const unsigned options = (pieceOptions & ~pugi::parse_eol) | eol |
                           (i == 0 ? pugi::parse_doctype : i == last ? 0u : unsigned{pugi::parse_fragment});
  std::unique_ptr<Piece> taken = plan.pool->take();
  Piece& piece = *taken;
  result.parsed = parsePiece(piece, open, text, close, options);
  if (result.parsed) {
    Reader r;
    r.dat = &result.dat;
    r.form = plan.form;
    r.shift = static_cast<std::ptrdiff_t>(plan.cuts[i]) - static_cast<std::ptrdiff_t>(open.size());
    if (i == 0) readRoot(r, piece.document);
    const pugi::xml_node element = piece.document.document_element();
    if (!r.failed()) readChildren(r, i == 0 || i == last ? element : pugi::xml_node(piece.document));
    for (pugi::xml_node next = element.next_sibling(); i == last && next; next = next.next_sibling())
      if (next.type() == pugi::node_element) r.fail(next, "junk after document element");
    result.faultAt = r.faultAt;
    result.reason = std::move(r.reason);
  }
  plan.pool->give(std::move(taken));
}

// Appends a piece's games and ROMs to dat (the first piece's is dat).
void appendPiece(Dat& dat, Dat& piece, bool first) {
  if (first) {
    dat = std::move(piece);
    return;
  }
  const auto base = static_cast<std::uint32_t>(dat.games.size());
  std::move(piece.games.begin(), piece.games.end(), std::back_inserter(dat.games));
  std::move(piece.shortNames.begin(), piece.shortNames.end(), std::back_inserter(dat.shortNames));
  for (DatRom& rom : piece.roms) {
    rom.game += base;
    dat.roms.push_back(std::move(rom));
  }
}

// Reads doc in pieces of about pieceSize, up to workers of them parsed and
// read ahead on threads of their own, appended in order. False when a
// piece does not parse (then nothing is kept).
bool readInPieces(Reader& r, std::string_view doc, unsigned workers) {
  PiecePool pool;
  PiecePlan plan;
  plan.doc = doc;
  plan.pool = &pool;
  plan.root = rootName(doc.substr(0, std::max<std::size_t>(pieceSize, 4096)));
  plan.form = plan.root == "softwarelist" ? Reader::Form::softwareList : Reader::Form::datafile;
  const std::vector<std::string_view> tags = childEndTags(plan.root);
  plan.cuts.push_back(0);
  for (std::size_t cut = tags.empty() ? noFault : nextCut(doc, pieceSize, tags);
       cut < doc.size(); cut = nextCut(doc, cut + pieceSize, tags))
    plan.cuts.push_back(cut);
  if (plan.cuts.size() < 2) return false;
  plan.cuts.push_back(doc.size());
  const unsigned ahead = std::min(workers, maxPieceWorkers);
  struct Stop {};
  bool parsed = true;
  try {
    runInOrder<PieceResult>(
        plan.cuts.size() - 1, static_cast<int>(ahead), 2 * ahead, [] {},
        [&](std::size_t i, PieceResult& result) { readPieceOf(plan, i, result); },
        [&](std::size_t i, PieceResult& result) {
          if (!result.done) readPieceOf(plan, i, result);
          if (!result.parsed) parsed = false;
          if (!result.parsed) throw Stop{};
          appendPiece(*r.dat, result.dat, i == 0);
          if (result.faultAt == noFault) return;
          r.faultAt = result.faultAt;
          r.reason = std::move(result.reason);
          throw Stop{};
        });
  } catch (const Stop&) {
  }
  return parsed;
}

// The line of the byte at offset: one more than the line ends before it
// (LF, CR LF or a lone CR, as XML counts them).
std::size_t lineAt(std::string_view doc, std::size_t offset) {
  std::size_t line = 1;
  const std::string_view before = doc.substr(0, offset);
  for (std::size_t i = 0; i < before.size(); ++i)
    if (before[i] == '\n' || (before[i] == '\r' && (i + 1 == doc.size() || doc[i + 1] != '\n'))) ++line;
  return line;
}

// The UTF-16 document after its byte-order mark (or, without one, by where
// the zero byte of its first '<' is) as UTF-8, each line end where it was;
// a unit that is half a character gives U+FFFD.
std::string utf8Of(std::string_view bytes) {
  const bool marked = bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
  const bool big = marked ? bytes[0] == '\xFE' : bytes.size() > 0 && bytes[0] == '\0';
  if (marked) bytes.remove_prefix(2);
  const auto unitAt = [&](std::size_t i) {
    const unsigned first = static_cast<unsigned char>(bytes[i]), second = static_cast<unsigned char>(bytes[i + 1]);
    return big ? first << 8 | second : second << 8 | first;
  };
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    std::uint32_t c = unitAt(i);
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size() && unitAt(i + 2) >= 0xDC00 && unitAt(i + 2) < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (unitAt(i + 2) - 0xDC00);
      i += 2;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
    } else if (c < 0x10000) {
      out += {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
              static_cast<char>(0x80 | (c & 0x3F))};
    } else {
      out += {static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | (c >> 12 & 0x3F)),
              static_cast<char>(0x80 | (c >> 6 & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    }
  }
  return out;
}

// Whether the XML declaration at the document's start names ISO-8859-1
// (in any case, or as latin1), the one other byte encoding XML readers are
// bound to know.
bool declaresLatin1(std::string_view doc) {
  if (!doc.starts_with("<?xml")) return false;
  std::string declaration(doc.substr(0, doc.find("?>")));
  for (char& c : declaration) c = lowerAscii(c);
  const std::size_t at = declaration.find("encoding");
  if (at == std::string::npos) return false;
  const std::size_t quote = declaration.find_first_of("\"'", at);
  if (quote == std::string::npos) return false;
  const std::size_t end = declaration.find(declaration[quote], quote + 1);
  const std::string name = declaration.substr(quote + 1, end == std::string::npos ? end : end - quote - 1);
  return name == "iso-8859-1" || name == "iso8859-1" || name == "latin1" || name == "iso_8859-1";
}

// Each byte of an ISO-8859-1 document as the UTF-8 of the same character.
std::string utf8OfLatin1(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (const char byte : bytes) {
    const unsigned c = static_cast<unsigned char>(byte);
    if (c < 0x80) out += byte;
    else out += {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
  }
  return out;
}

}  // namespace

}  // namespace dat_xml

bool parseXmlDat(std::string_view bytes, Dat& dat, DatError& error, unsigned workers) {
  using namespace dat_xml;
  const bool wide = bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF") ||
                    bytes.starts_with(std::string_view("<\0", 2)) ||
                    bytes.starts_with(std::string_view("\0<", 2));
  const bool latin1 = !wide && declaresLatin1(bytes);
  const std::string converted = wide ? utf8Of(bytes) : latin1 ? utf8OfLatin1(bytes) : std::string();
  std::string_view doc = wide || latin1 ? std::string_view(converted) : bytes;
  if (doc.starts_with("\xEF\xBB\xBF")) doc.remove_prefix(3);
  dat = Dat{};
  Reader reader;
  reader.dat = &dat;
  const bool pieces = doc.size() > 2 * pieceSize;
  if (!pieces || !readInPieces(reader, doc, workers)) {
    dat = Dat{};
    reader = Reader{};
    reader.dat = &dat;
    readWhole(reader, doc);
  }
  if (!reader.failed()) return true;
  error.line = lineAt(doc, reader.faultAt);
  error.reason = reader.reason;
  dat = Dat{};
  return false;
}

}  // namespace romid
