#include "player/loader/load_module.h"

#include <algorithm>

#include "player/loader/record_bytes.h"
#include "player/loader/sample_decoding.h"

namespace quandrel {
namespace {

// The song header: the first 336 bytes of the file.
using SongHeader = RecordBytes<336>;
constexpr size_t ModuleNameAt = 17;
constexpr size_t ModuleNameLength = 20;
constexpr size_t HeaderSizeAt = 60;  // the first pattern starts at this offset + the header size
constexpr size_t SongLengthAt = 64;
constexpr size_t RestartPositionAt = 66;
constexpr size_t ChannelCountAt = 68;
constexpr size_t PatternCountAt = 70;
constexpr size_t InstrumentCountAt = 72;
constexpr size_t FlagsAt = 74;
constexpr size_t DefaultSpeedAt = 76;
constexpr size_t DefaultBpmAt = 78;
constexpr size_t OrderTableAt = 80;

// Always 9 bytes, whatever the header's own length field says.
using PatternHeader = RecordBytes<9>;
constexpr size_t PatternRowsAt = 5;
constexpr size_t PackedSizeAt = 7;

using InstrumentHeader = RecordBytes<33>;
constexpr size_t InstrumentSizeAt = 0;  // the sample headers start at this offset of the instrument
constexpr size_t SampleCountAt = 27;
constexpr size_t SampleHeaderSizeAt = 29;

// File offsets 33..240 of an instrument with samples: sample map through fade-out.
using InstrumentExtension = RecordBytes<208>;
constexpr size_t SampleMapAt = 0;
constexpr size_t VolumeEnvelopeAt = 96;
constexpr size_t PanningEnvelopeAt = 144;
constexpr size_t VolumePointCountAt = 192;
constexpr size_t PanningPointCountAt = 193;
constexpr size_t VolumeSustainAt = 194;
constexpr size_t VolumeLoopStartAt = 195;
constexpr size_t VolumeLoopEndAt = 196;
constexpr size_t PanningSustainAt = 197;
constexpr size_t PanningLoopStartAt = 198;
constexpr size_t PanningLoopEndAt = 199;
constexpr size_t VolumeTypeAt = 200;
constexpr size_t PanningTypeAt = 201;
constexpr size_t VibratoTypeAt = 202;
constexpr size_t VibratoSweepAt = 203;
constexpr size_t VibratoDepthAt = 204;
constexpr size_t VibratoRateAt = 205;
constexpr size_t FadeoutAt = 206;

constexpr uint32_t MadeUpPatternRows = 64;

// The loader's working buffers. All start zeroed for each load, so that a source that delivers
// nothing cannot replay what an earlier load left there; within a load they keep what the last
// read left past a short one.
struct LoadBuffers {
  SongHeader header;
  PatternHeader patternHeader;
  uint8_t cellFlags;
  InstrumentHeader instrumentHeader;
  SampleHeaderBuffer sampleHeader;
};

// The first part of the file that the source could not deliver whole, by the sizes the file
// declares for its parts (the loader itself reads by what it finds).
struct ShortfallNote {
  LoadShortfall* shortfall;
  // `held` bytes are left where the part starts, which declares `declared` bytes.
  void Need(uint64_t held, uint64_t declared, LoadPart part, uint32_t index) const {
    if (held < declared) Cut(part, index);
  }
  void Cut(LoadPart part, uint32_t index) const {
    if (shortfall && shortfall->part == LoadPart::None) *shortfall = {part, static_cast<uint16_t>(index)};
  }
};

// A failed load: the reason, and the 0 that LoadModule returns.
struct Failure {
  LoadError* error;
  int operator()(LoadError reason) const {
    if (error) *error = reason;
    return 0;
  }
};

void BuildTitle(const SongHeader& header, SongTitle& title) {
  uint8_t name[ModuleNameLength];
  header.CopyTo<ModuleNameAt>(name);
  uint32_t length = 0;
  for (const uint8_t byte : name) {
    if (byte >= 0x20 && byte <= 0x7F) title.text[length++] = static_cast<char>(byte);
  }
  title.text[length] = 0;
}

// Pattern slots and instruments in one zero-filled block.
int AllocateSongBlock(SongModel& song, uint32_t instrumentRecords, SongAllocator& allocator) {
  const size_t instrumentsAt = (size_t{song.patternSlotCount} * sizeof(PatternSlot) + alignof(Instrument) - 1) /
                               alignof(Instrument) * alignof(Instrument);
  uint8_t* block =
      static_cast<uint8_t*>(AllocZeroed(allocator, instrumentsAt + instrumentRecords * sizeof(Instrument)));
  if (!block) return 0;
  song.patternTable = reinterpret_cast<PatternSlot*>(block);
  song.instruments = reinterpret_cast<Instrument*>(block + instrumentsAt);
  return 1;
}

// One packed cell: a first byte with bit 7 set announces which of the five fields follow; one
// without it is the note, and the other four fields follow.
void ReadCell(ModuleSource& source, Cell& cell, uint8_t& flags) {
  uint8_t fields[5] = {};  // note, instrument, volume, effect, parameter
  Read(source, &flags, 1);
  if (flags & 0x80) {
    for (uint32_t field = 0; field < 5; ++field) {
      if (flags & (1u << field)) Read(source, &fields[field], 1);
    }
  } else {
    fields[0] = flags;
    Read(source, &fields[1], 4);
  }
  cell = Cell{fields[0], fields[1], fields[2], fields[3], fields[4]};
}

int ReadPatterns(SongModel& song, uint32_t storedPatterns, uint32_t maxPattern, ModuleSource& source,
                 SongAllocator& allocator, LoadBuffers& buffers, const Failure& fail, const ShortfallNote& note) {
  for (uint32_t i = 0; i < storedPatterns; ++i) {
    PatternSlot& slot = song.patternTable[i];
    const uint32_t held = BytesLeft(source);
    Read(source, buffers.patternHeader.data(), PatternHeader::size());
    const uint16_t rows = buffers.patternHeader.Le16<PatternRowsAt>();
    const uint16_t packedSize = buffers.patternHeader.Le16<PackedSizeAt>();
    slot.rowCount = rows;
    note.Need(held, uint64_t{PatternHeader::length} + packedSize, LoadPart::Pattern, i);
    if (packedSize == 0) continue;
    if (rows == 0 || rows > MaxRowsWithCells) return fail(LoadError::BadPatternRows);
    // Every cell takes at least one byte: a pattern wholly past the end of the data gets none.
    if (BytesLeft(source) == 0) continue;
    const uint32_t cellCount = uint32_t{rows} * song.channelCount;
    slot.cells = static_cast<Cell*>(AllocZeroed(allocator, cellCount * sizeof(Cell)));
    if (!slot.cells) return fail(LoadError::OutOfMemory);
    // The packed size is not used: exactly rows x channels cells are decoded.
    for (uint32_t n = 0; n < cellCount; ++n) {
      Cell& cell = slot.cells[n];
      ReadCell(source, cell, buffers.cellFlags);
      if (cell.instrument > song.instrumentCount) cell.instrument = 0;
    }
  }
  // Patterns the order table names but the file does not store: 64 empty rows.
  for (uint32_t i = storedPatterns; i <= maxPattern; ++i) {
    PatternSlot& slot = song.patternTable[i];
    slot.rowCount = MadeUpPatternRows;
    slot.cells = static_cast<Cell*>(AllocZeroed(allocator, MadeUpPatternRows * song.channelCount * sizeof(Cell)));
    if (!slot.cells) return fail(LoadError::OutOfMemory);
  }
  return 1;
}

template <size_t At>
void ReadEnvelope(const InstrumentExtension& e, EnvelopePointTable& envelope) {
  for (uint32_t p = 0; p < EnvelopePoints; ++p) {
    envelope.points[p] = {e.Le16At(At + 4 * p), e.Le16At(At + 4 * p + 2)};
  }
}

void ReadInstrumentExtension(const InstrumentExtension& e, Instrument& instrument) {
  e.CopyTo<SampleMapAt>(instrument.sampleMap);
  ReadEnvelope<VolumeEnvelopeAt>(e, instrument.volumeEnvelope);
  ReadEnvelope<PanningEnvelopeAt>(e, instrument.panningEnvelope);
  instrument.volumePointCount = e.U8<VolumePointCountAt>();
  instrument.panningPointCount = e.U8<PanningPointCountAt>();
  instrument.volumeSustain = e.U8<VolumeSustainAt>();
  instrument.volumeLoopStart = e.U8<VolumeLoopStartAt>();
  instrument.volumeLoopEnd = e.U8<VolumeLoopEndAt>();
  instrument.panningSustain = e.U8<PanningSustainAt>();
  instrument.panningLoopStart = e.U8<PanningLoopStartAt>();
  instrument.panningLoopEnd = e.U8<PanningLoopEndAt>();
  instrument.volumeType = e.U8<VolumeTypeAt>();
  instrument.panningType = e.U8<PanningTypeAt>();
  instrument.vibratoType = e.U8<VibratoTypeAt>();
  instrument.vibratoSweep = e.U8<VibratoSweepAt>();
  instrument.vibratoDepth = e.U8<VibratoDepthAt>();
  instrument.vibratoRate = e.U8<VibratoRateAt>();
  instrument.fadeout = e.Le16<FadeoutAt>();
}

int ReadInstrument(SongModel& song, uint32_t index, ModuleSource& source, SongAllocator& allocator,
                   LoadBuffers& buffers, const Failure& fail, const ShortfallNote& note) {
  Instrument& instrument = song.instruments[index];
  const InstrumentHeader& h = buffers.instrumentHeader;
  const uint32_t held = BytesLeft(source);
  Read(source, buffers.instrumentHeader.data(), InstrumentHeader::size());
  // The distance from here to the sample headers; signed, so a short header size steps back.
  uint32_t rest = h.Le32<InstrumentSizeAt>() - InstrumentHeader::length;
  const uint32_t sampleCount = h.U8<SampleCountAt>();
  const uint32_t sampleHeaderSize = h.Le32<SampleHeaderSizeAt>();
  if (sampleCount != 0) {
    if (sampleHeaderSize > SampleHeaderBuffer::length) return fail(LoadError::BadSampleHeaderSize);
    if (sampleCount > SamplesPerInstrument) return fail(LoadError::TooManySamples);
    // Zeroed first: what a short read does not deliver stays zero, as in the zero-filled record.
    InstrumentExtension extension;
    Read(source, extension.data(), InstrumentExtension::size());
    ReadInstrumentExtension(extension, instrument);
    rest -= InstrumentExtension::length;
  }
  // At least the header this reads, whatever its size field says.
  const uint64_t headerBytes = std::max<uint64_t>(h.Le32<InstrumentSizeAt>(), InstrumentHeader::length);
  note.Need(held, headerBytes + uint64_t{sampleCount} * sampleHeaderSize, LoadPart::Instrument, index);
  Seek(source, static_cast<int32_t>(rest), SeekMode::Relative);
  instrument.fadeout = static_cast<uint16_t>(instrument.fadeout * 2);
  if (instrument.volumePointCount < 2) instrument.volumeType = 0;
  if (instrument.panningPointCount < 2) instrument.panningType = 0;
  if (sampleCount == 0) return 1;
  const SampleLoad loaded =
      ReadSampleHeaders(source, allocator, instrument, sampleCount, sampleHeaderSize, buffers.sampleHeader);
  if (loaded == SampleLoad::TooLong) return fail(LoadError::SampleTooLong);
  if (loaded == SampleLoad::OutOfMemory) return fail(LoadError::OutOfMemory);
  if (loaded == SampleLoad::CutShort) note.Cut(LoadPart::SampleData, index);
  for (uint32_t k = 0; k < sampleCount; ++k) instrument.samples[k]->number = ++song.sampleCount;
  ReadSampleData(source, instrument, sampleCount);
  return 1;
}

}  // namespace

const char* DescribeLoadError(LoadError error) {
  switch (error) {
    case LoadError::None:
      return "no error";
    case LoadError::NoPatterns:
      return "the header names no patterns";
    case LoadError::BadSongLength:
      return "the song length is 0 or above 256";
    case LoadError::BadChannelCount:
      return "the channel count is 0 or above 64";
    case LoadError::BadPatternRows:
      return "a pattern has 0 or more than 256 rows";
    case LoadError::BadSampleHeaderSize:
      return "an instrument's sample headers are longer than 40 bytes";
    case LoadError::TooManySamples:
      return "an instrument has more than 16 samples";
    case LoadError::SampleTooLong:
      return "a sample is 4,194,304 frames long or longer";
    case LoadError::OutOfMemory:
      return "it needs more memory than a song may take";
  }
  return "unknown error";
}

int LoadModule(SongModel& song, SongTitle& title, ModuleSource& source, const SongAllocator& allocator,
               LoadError* error, LoadShortfall* shortfall) {
  const Failure fail{error};
  if (error) *error = LoadError::None;
  if (shortfall) *shortfall = {};
  const ShortfallNote note{shortfall};
  SongAllocator budget = allocator;
  budget.allocated = 0;
  ResetEmptySample(song);
  song.sampleCount = 0;

  LoadBuffers buffers = {};
  const SongHeader& header = buffers.header;
  Open(source);
  Read(source, buffers.header.data(), SongHeader::size());
  note.Need(source.heldBytes,
            std::min<uint64_t>(SongHeader::length, HeaderSizeAt + uint64_t{header.Le32<HeaderSizeAt>()}),
            LoadPart::Header, 0);
  Seek(source, static_cast<int32_t>(HeaderSizeAt + header.Le32<HeaderSizeAt>()), SeekMode::Absolute);
  BuildTitle(header, title);

  const uint16_t songLength = header.Le16<SongLengthAt>();
  const uint16_t channelWord = header.Le16<ChannelCountAt>();
  const uint16_t storedPatterns = header.Le16<PatternCountAt>();
  if (storedPatterns == 0) return fail(LoadError::NoPatterns);
  if (songLength == 0 || songLength > MaxSongLength) return fail(LoadError::BadSongLength);
  song.songLength = songLength;
  song.restartPosition = header.Le16<RestartPositionAt>();
  song.flags = header.Le16<FlagsAt>();
  song.defaultSpeed = header.Le16<DefaultSpeedAt>();
  song.defaultBpm = header.Le16<DefaultBpmAt>();
  header.CopyTo<OrderTableAt>(song.orderTable);
  song.globalVolumeSlideSpeed = static_cast<uint8_t>(channelWord >> 8);

  const uint32_t maxPattern = *std::max_element(song.orderTable, song.orderTable + songLength);
  song.patternSlotCount = static_cast<uint16_t>(std::max<uint32_t>(maxPattern + 1, storedPatterns));
  song.channelCount = channelWord & 0xFF;
  if (song.channelCount == 0 || song.channelCount > MaxChannels) return fail(LoadError::BadChannelCount);
  song.instrumentCount = static_cast<uint8_t>(header.Le16<InstrumentCountAt>() & 0xFF);

  // A song without instruments gets one zeroed record, so instrument index 0 always exists.
  if (!AllocateSongBlock(song, std::max<uint32_t>(song.instrumentCount, 1), budget)) {
    return fail(LoadError::OutOfMemory);
  }
  if (!ReadPatterns(song, storedPatterns, maxPattern, source, budget, buffers, fail, note)) return 0;
  for (uint32_t n = 0; n < song.instrumentCount; ++n) {
    if (!ReadInstrument(song, n, source, budget, buffers, fail, note)) return 0;
  }
  return 1;
}

}  // namespace quandrel
