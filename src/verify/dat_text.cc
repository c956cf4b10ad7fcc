// The parenthesised text form: a small tokenizer (words, quoted strings and
// parentheses, with their lines) and a reader that walks the blocks with an
// explicit depth count, never by recursion.
#include <string>

#include "verify/dat.h"
#include "platform/ascii.h"

namespace romid {

namespace {

enum class TokenKind { open, close, word, string, end };

struct Token {
  TokenKind kind = TokenKind::end;
  std::string_view text;  // a word, or a string's bytes between its quotes
  std::size_t line = 1;
  std::string unescaped;  // a string's bytes, where text needs its escapes undone
};

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view bytes) : bytes_(bytes) {
    if (bytes_.substr(0, 3) == "\xEF\xBB\xBF") position_ = 3;
  }

  // The next token; false (with the reason) for a string that does not end
  // on its line.
  bool next(Token& token, std::string& reason) {
    while (position_ < bytes_.size() && isAsciiBlank(bytes_[position_])) {
      if (bytes_[position_] == '\n') ++line_;
      ++position_;
    }
    token.line = line_;
    token.text = {};
    if (position_ == bytes_.size()) {
      token.kind = TokenKind::end;
      return true;
    }
    const char c = bytes_[position_];
    if (c == '(' || c == ')') {
      token.kind = c == '(' ? TokenKind::open : TokenKind::close;
      ++position_;
      return true;
    }
    if (c == '"') return readString(token, reason);
    const std::size_t begin = position_;
    while (position_ < bytes_.size() && !isAsciiBlank(bytes_[position_]) && bytes_[position_] != '(' &&
           bytes_[position_] != ')' && bytes_[position_] != '"')
      ++position_;
    token.kind = TokenKind::word;
    token.text = bytes_.substr(begin, position_ - begin);
    return true;
  }

 private:
  // A quoted string, from its opening quote: inside it \" stands for a
  // quote and \\ for a backslash (as the form's writers put them); any other
  // backslash is a byte like the rest.
  bool readString(Token& token, std::string& reason) {
    const std::size_t begin = position_ + 1;
    std::size_t end = begin;
    bool escaped = false;
    while (end < bytes_.size() && bytes_[end] != '"' && bytes_[end] != '\n') {
      if (isEscape(end)) {
        escaped = true;
        ++end;
      }
      ++end;
    }
    if (end == bytes_.size() || bytes_[end] != '"') {
      reason = "unterminated string";
      return false;
    }
    token.kind = TokenKind::string;
    token.text = bytes_.substr(begin, end - begin);
    position_ = end + 1;
    if (escaped) {
      token.unescaped.clear();
      for (std::size_t i = begin; i < end; ++i) token.unescaped += bytes_[isEscape(i) ? ++i : i];
      token.text = token.unescaped;
    }
    return true;
  }

  bool isEscape(std::size_t at) const {
    return bytes_[at] == '\\' && at + 1 < bytes_.size() &&
           (bytes_[at + 1] == '"' || bytes_[at + 1] == '\\');
  }

  std::string_view bytes_;
  std::size_t position_ = 0;
  std::size_t line_ = 1;
};

// Which block the reader is in, for the few whose keys it keeps.
enum class Block { header, game, rom, other };

class TextReader {
 public:
  TextReader(std::string_view bytes, Dat& dat, DatError& error)
      : tokens_(bytes), dat_(dat), error_(error) {}

  bool read() {
    Token token;
    bool first = true;
    for (;;) {
      if (!next(token)) return false;
      if (token.kind == TokenKind::end) {
        if (first) return fail(token.line, "neither an XML nor a text DAT");
        return true;
      }
      if (token.kind != TokenKind::word) {
        return fail(token.line, first ? "neither an XML nor a text DAT"
                                      : "expected a block name such as game");
      }
      const std::string_view name = token.text;
      Token open;
      if (!next(open)) return false;
      if (open.kind != TokenKind::open) {
        return fail(open.line, first ? "neither an XML nor a text DAT"
                                     : "expected '(' after " + std::string(name));
      }
      first = false;
      Block block = Block::other;
      if (name == "clrmamepro") {
        block = Block::header;
      } else if (name == "game" || name == "machine") {
        block = Block::game;
        gameName_.clear();
        hasGameName_ = false;
      }
      if (!readBlock(block, token.line)) return false;
    }
  }

 private:
  bool next(Token& token) {
    std::string reason;
    if (tokens_.next(token, reason)) return true;
    return fail(token.line, reason);
  }

  bool fail(std::size_t line, std::string reason) {
    error_.line = line;
    error_.reason = std::move(reason);
    return false;
  }

  // Reads the key-value pairs of a block whose '(' (on line) was just read,
  // up to its ')'. A rom block inside a game is read the same way (the only
  // nesting followed, so the depth is fixed); any other nested block is
  // skipped.
  bool readBlock(Block block, std::size_t line) {
    if (block == Block::rom) {
      rom_ = DatRom{};
      hasRomName_ = hasRomSize_ = false;
    }
    Token key, value;
    for (;;) {
      if (!next(key)) return false;
      if (key.kind == TokenKind::close) break;
      if (key.kind == TokenKind::end) return fail(key.line, "missing ')' at the end of the file");
      if (key.kind != TokenKind::word) return fail(key.line, "expected a key");
      if (!next(value)) return false;
      if (value.kind == TokenKind::close || value.kind == TokenKind::end)
        return fail(key.line, std::string(key.text) + " has no value");
      if (value.kind == TokenKind::open) {
        const bool rom = block == Block::game && key.text == "rom";
        if (!(rom ? readBlock(Block::rom, key.line) : skipBlock())) return false;
        continue;
      }
      const std::string reason = keep(block, key.text, value.text);
      if (!reason.empty()) return fail(value.line, reason);
    }
    if (block == Block::rom) {
      if (!hasRomName_) return fail(line, dat_fields::romWithoutName);
      if (!hasRomSize_) return fail(line, dat_fields::romWithoutSize);
      // Games do not nest: the one being read is the next one kept.
      rom_.game = static_cast<std::uint32_t>(dat_.games.size());
      dat_.roms.push_back(std::move(rom_));
    } else if (block == Block::game) {
      if (!hasGameName_) return fail(line, dat_fields::gameWithoutName);
      dat_.games.push_back(std::move(gameName_));
    }
    return true;
  }

  // Takes a key's value where the block needs it; the reason when the value
  // is bad.
  std::string keep(Block block, std::string_view key, std::string_view value) {
    if (block == Block::header && key == "name") {
      dat_.system = value;
    } else if (block == Block::game && key == "name") {
      gameName_ = value;
      hasGameName_ = !value.empty();
    } else if (block == Block::rom) {
      if (key == "name") {
        rom_.name = value;
        hasRomName_ = !value.empty();
      } else if (key == "size") {
        hasRomSize_ = true;
        return dat_fields::setSize(rom_, value);
      } else if (key == "flags") {
        return dat_fields::setStatus(rom_, value);
      } else if (dat_fields::isDigestKey(key)) {
        return dat_fields::setDigest(rom_, key, value);
      }
    }
    return {};
  }

  // Skips a nested block whose '(' was just read, counting depth.
  bool skipBlock() {
    std::size_t depth = 1;
    Token token;
    while (depth > 0) {
      if (!next(token)) return false;
      if (token.kind == TokenKind::open) ++depth;
      if (token.kind == TokenKind::close) --depth;
      if (token.kind == TokenKind::end) return fail(token.line, "missing ')' at the end of the file");
    }
    return true;
  }

  Tokenizer tokens_;
  Dat& dat_;
  DatError& error_;
  std::string gameName_;
  bool hasGameName_ = false;
  DatRom rom_;                // the rom block being read
  bool hasRomName_ = false;
  bool hasRomSize_ = false;
};

}  // namespace

bool parseTextDat(std::string_view bytes, Dat& dat, DatError& error) {
  dat = Dat{};
  TextReader reader(bytes, dat, error);
  if (reader.read()) return true;
  dat = Dat{};
  return false;
}

}  // namespace romid
