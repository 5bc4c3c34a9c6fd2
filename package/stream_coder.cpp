#include "package/stream_coder.h"

#include <cstdlib>
#include <cstring>

#include "package/checksum_table.h"
#include "package/package_format.h"

namespace {

constexpr std::int32_t kLzma2Overhead = 1 + 4;  // properties byte, CRC-32

bool OpenZlib(StreamDecoder* decoder, const std::uint8_t* bytes, std::int32_t length) {
  z_stream& stream = decoder->zlib;
  stream = z_stream{};
  stream.next_in = const_cast<Bytef*>(bytes);
  stream.avail_in = static_cast<uInt>(length);
  if (inflateInit(&stream) != Z_OK) {
    return false;
  }
  // zlib still reads the check value at the stream's end; DecodeZlib compares it with a
  // faster sum than zlib's.
  inflateValidate(&stream, 0);
  decoder->check = 1;
  return true;
}

bool OpenLzma2(StreamDecoder* decoder, const std::uint8_t* bytes, std::int32_t length) {
  decoder->lzma = LZMA_STREAM_INIT;
  decoder->check = 0;
  decoder->trailer = nullptr;
  if (length == 0) {
    decoder->ended = true;
    return true;
  }
  if (length < kLzma2Overhead) {
    return false;
  }
  lzma_filter filter{LZMA_FILTER_LZMA2, nullptr};
  if (lzma_properties_decode(&filter, nullptr, bytes, 1) != LZMA_OK) {
    return false;
  }
  const auto* options = static_cast<lzma_options_lzma*>(filter.options);
  const bool fits = options->dict_size <= kLzma2DictionaryLimit;
  lzma_filter chain[2] = {filter, {LZMA_VLI_UNKNOWN, nullptr}};
  const bool started = fits && lzma_raw_decoder(&decoder->lzma, chain) == LZMA_OK;
  std::free(filter.options);
  if (!started) {
    lzma_end(&decoder->lzma);
    return false;
  }
  decoder->lzma.next_in = bytes + 1;
  decoder->lzma.avail_in = static_cast<std::size_t>(length - kLzma2Overhead);
  decoder->trailer = bytes + length - 4;
  return true;
}

Decoded DecodeZlib(StreamDecoder* decoder, std::uint8_t* out, std::int32_t want,
                   std::int32_t* got) {
  z_stream* stream = &decoder->zlib;
  stream->next_out = out;
  stream->avail_out = static_cast<uInt>(want);
  Decoded state = Decoded::More;
  while (stream->avail_out > 0) {
    const int result = inflate(stream, Z_NO_FLUSH);
    if (result == Z_STREAM_END) {
      state = Decoded::Ended;
      break;
    }
    if (result != Z_OK) {
      state = Decoded::Broken;
      break;
    }
    if (stream->avail_in == 0 && stream->avail_out > 0) {
      state = Decoded::CutShort;
      break;
    }
  }
  *got = want - static_cast<std::int32_t>(stream->avail_out);
  decoder->check = Adler32(decoder->check, out, *got);
  // At its end zlib has just read the check value: the last four bytes it took, high
  // byte first.
  if (state == Decoded::Ended) {
    decoder->ended = true;
    const std::uint8_t* check = stream->next_in - 4;
    const std::uint32_t expected = static_cast<std::uint32_t>(check[0]) << 24 |
                                   static_cast<std::uint32_t>(check[1]) << 16 |
                                   static_cast<std::uint32_t>(check[2]) << 8 | check[3];
    if (expected != decoder->check) {
      state = Decoded::Broken;
    }
  }
  return state;
}

Decoded DecodeLzma2(StreamDecoder* decoder, std::uint8_t* out, std::int32_t want,
                    std::int32_t* got) {
  *got = 0;
  if (decoder->ended) {
    return Decoded::Ended;
  }
  lzma_stream* stream = &decoder->lzma;
  stream->next_out = out;
  stream->avail_out = static_cast<std::size_t>(want);
  Decoded state = Decoded::More;
  while (stream->avail_out > 0) {
    const lzma_ret result = lzma_code(stream, LZMA_RUN);
    if (result == LZMA_STREAM_END) {
      state = Decoded::Ended;
      break;
    }
    if (result == LZMA_BUF_ERROR) {
      state = Decoded::CutShort;
      break;
    }
    if (result != LZMA_OK) {
      state = Decoded::Broken;
      break;
    }
    if (stream->avail_in == 0 && stream->avail_out > 0) {
      state = Decoded::CutShort;
      break;
    }
  }
  *got = want - static_cast<std::int32_t>(stream->avail_out);
  decoder->check = Crc32(decoder->check, out, *got);
  if (state == Decoded::Ended) {
    decoder->ended = true;
    // The chunks end right before the CRC, which is that of every byte made.
    if (stream->next_in != decoder->trailer ||
        static_cast<std::uint32_t>(ReadInt32LE(decoder->trailer)) != decoder->check) {
      state = Decoded::Broken;
    }
  }
  return state;
}

}  // namespace

bool OpenStreamDecoder(StreamDecoder* decoder, StreamCoder coder, const std::uint8_t* bytes,
                       std::int32_t length) {
  decoder->coder = coder;
  decoder->open = false;
  decoder->ended = false;
  const bool opened = coder == StreamCoder::Lzma2 ? OpenLzma2(decoder, bytes, length)
                                                  : OpenZlib(decoder, bytes, length);
  decoder->open = opened;
  return opened;
}

Decoded DecodeSome(StreamDecoder* decoder, std::uint8_t* out, std::int32_t want,
                   std::int32_t* got) {
  return decoder->coder == StreamCoder::Lzma2 ? DecodeLzma2(decoder, out, want, got)
                                              : DecodeZlib(decoder, out, want, got);
}

bool StreamUsedUp(const StreamDecoder& decoder) {
  if (decoder.coder == StreamCoder::Zlib) {
    return decoder.zlib.avail_in == 0;
  }
  // A stream of no bytes, or one whose chunks ended right at its CRC.
  return decoder.trailer == nullptr || decoder.lzma.next_in == decoder.trailer;
}

void CloseStreamDecoder(StreamDecoder* decoder) {
  if (!decoder->open) {
    return;
  }
  if (decoder->coder == StreamCoder::Lzma2) {
    lzma_end(&decoder->lzma);
  } else {
    inflateEnd(&decoder->zlib);
  }
  decoder->open = false;
}

bool EncodeLzma2Stream(const std::uint8_t* bytes, std::size_t length, std::uint32_t preset,
                       std::size_t limit, std::vector<std::uint8_t>* out) {
  lzma_stream encoder = LZMA_STREAM_INIT;
  lzma_ret failure = LZMA_OK;
  const bool fits = EncodeLzma2Stream(&encoder, bytes, length, preset, limit, out, &failure);
  lzma_end(&encoder);
  return fits;
}

bool EncodeLzma2Stream(lzma_stream* encoder, const std::uint8_t* bytes, std::size_t length,
                       std::uint32_t preset, std::size_t limit, std::vector<std::uint8_t>* out,
                       lzma_ret* failure) {
  *failure = LZMA_OK;
  if (length == 0) {
    return true;
  }
  // The dictionary the stream declares, which the decoder allocates whole: the smallest
  // power of two from 64 KiB that holds the bytes, at most the limit. No distance in the
  // stream can reach further than its own length, so the encoder itself always works with
  // the largest: a kept encoder then sets up its tables once for a whole build instead of
  // once for every stream (each set-up takes and frees megabytes, which a long-lived
  // 32-bit program's address space does not take well).
  std::uint32_t declared = std::uint32_t{1} << 16;
  while (declared < length && declared < kLzma2DictionaryLimit) {
    declared *= 2;
  }
  lzma_options_lzma options;
  lzma_lzma_preset(&options, preset);
  options.dict_size = declared;
  lzma_filter chain[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  std::uint8_t properties = 0;
  std::uint32_t propertiesSize = 0;
  lzma_properties_size(&propertiesSize, chain);
  lzma_properties_encode(chain, &properties);
  options.dict_size = kLzma2DictionaryLimit;
  lzma_stream& stream = *encoder;
  const lzma_ret started = lzma_raw_encoder(&stream, chain);
  if (propertiesSize != 1 || started != LZMA_OK) {
    *failure = started != LZMA_OK ? started : LZMA_PROG_ERROR;
    return false;
  }
  const std::size_t start = out->size();
  out->push_back(properties);
  stream.next_in = bytes;
  stream.avail_in = length;
  std::uint8_t buffer[65536];
  lzma_ret result = LZMA_OK;
  bool fits = true;
  while (result == LZMA_OK) {
    stream.next_out = buffer;
    stream.avail_out = sizeof buffer;
    result = lzma_code(&stream, LZMA_FINISH);
    out->insert(out->end(), buffer, buffer + (sizeof buffer - stream.avail_out));
    if (limit != 0 && out->size() - start > limit) {
      fits = false;
      break;
    }
  }
  if (!fits || result != LZMA_STREAM_END) {
    if (fits) {
      *failure = result;
    }
    out->resize(start);
    return false;
  }
  std::uint8_t crc[4];
  const std::uint32_t sum = Crc32(0, bytes, static_cast<std::int64_t>(length));
  for (int i = 0; i < 4; ++i) {
    crc[i] = static_cast<std::uint8_t>(sum >> (8 * i));
  }
  out->insert(out->end(), crc, crc + 4);
  if (limit != 0 && out->size() - start > limit) {
    out->resize(start);
    return false;
  }
  return true;
}
