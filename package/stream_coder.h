// The coders of the extended package's streams, and each stream's framing:
//   zlib   a zlib stream (RFC 1950), which ends with its Adler-32
//   LZMA2  one byte of LZMA2 properties (the dictionary's size, as .xz files give it),
//          raw LZMA2 chunks to their end marker, then the CRC-32 (little-endian) of the
//          bytes they make; a stream of no bytes at all makes no bytes
// A record names its coder (version 3 on); a decoder holds the dictionary the stream's
// properties ask for, refused above kLzma2DictionaryLimit, so that a patcher's memory
// stays bounded whatever the package says.
#pragma once

#include <cstdint>
#include <vector>

#include <lzma.h>
#include <zlib.h>

enum class StreamCoder : std::uint8_t {
  Zlib = 0,
  Lzma2 = 1,
};
constexpr std::uint8_t kStreamCoderLast = 1;

// The largest dictionary a stream may ask for: three streams open at once stay inside
// the patcher's memory. A larger one gained nothing measurable on the streams of a real
// update of a 10 MiB program (1 MiB: 531,050 bytes, 4 MiB: 531,774), and an encoder takes
// about ten times it.
constexpr std::uint32_t kLzma2DictionaryLimit = std::uint32_t{1} << 20;

enum class Decoded { More, Ended, CutShort, Broken };

struct StreamDecoder {
  StreamCoder coder;
  bool open;
  z_stream zlib;
  std::uint32_t check;  // the Adler-32 or CRC-32 of the bytes made so far
  lzma_stream lzma;
  const std::uint8_t* trailer;  // LZMA2: the stream's CRC-32, after its chunks
  bool ended;
};

// Starts decoding `length` bytes at `bytes`; false when the stream's head is damaged or
// asks for more memory than allowed (the decoder is then closed).
bool OpenStreamDecoder(StreamDecoder* decoder, StreamCoder coder, const std::uint8_t* bytes,
                       std::int32_t length);
// Up to `want` bytes into `out`; `*got` is the count made, also when the stream then
// ends or fails. A stream whose check differs from its bytes fails with its last bytes.
Decoded DecodeSome(StreamDecoder* decoder, std::uint8_t* out, std::int32_t want, std::int32_t* got);
// Whether the stream's input was taken to its last byte (after it ended).
bool StreamUsedUp(const StreamDecoder& decoder);
void CloseStreamDecoder(StreamDecoder* decoder);

// ---- encoding (the tools) -------------------------------------------------------
// `bytes` as one LZMA2 stream of the framing above, appended to `out`: a dictionary
// sized to the bytes (at most the limit), the given preset. False when the stream came
// out longer than `limit` bytes (0: no limit), stopped as soon as it did, or when the
// encoder failed (`*failure` then gets its code, LZMA_OK otherwise). `encoder` is
// the caller's, kept from stream to stream (its tables are set up once, not for every
// stream; the bytes are those a fresh one makes) until the caller ends it with lzma_end.
bool EncodeLzma2Stream(lzma_stream* encoder, const std::uint8_t* bytes, std::size_t length,
                       std::uint32_t preset, std::size_t limit, std::vector<std::uint8_t>* out,
                       lzma_ret* failure);
// The same with an encoder of its own.
bool EncodeLzma2Stream(const std::uint8_t* bytes, std::size_t length, std::uint32_t preset,
                       std::size_t limit, std::vector<std::uint8_t>* out);
