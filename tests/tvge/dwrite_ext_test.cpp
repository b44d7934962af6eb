// The DirectWrite font-file loader, its streams over font bytes in memory, and the teardown of the DirectWrite
// record of the platform data.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tvcrt/failing_heap.h"
#include "tvge/dwrite_recording_factory.h"
#include "tvge/windows/tv_dwrite_ext.h"
#include "tvge/windows/tv_win32_platform.h"

namespace {

// A stream over the bytes, through the loader; the test holds one reference.
IDWriteFontFileStream* OpenStream(const std::vector<uint8_t>& bytes) {
  // The singleton may be missing; a null from it, or any result other than S_OK from stream
  // creation, makes this helper return null, which every caller checks with ASSERT_NE.
  CDwFontFileLoader* loader = CDwFontFileLoader::GetInstance();
  if (!loader) return nullptr;
  IDWriteFontFileStream* stream = nullptr;
  // The key is the font bytes themselves, with the vector's size narrowed to 32 bits.
  if (loader->CreateStreamFromKey(bytes.data(), static_cast<UINT32>(bytes.size()), &stream) != S_OK) return nullptr;
  return stream;
}

TEST(DWriteLoader, StreamsServeFragmentsOfTheKeyInPlace) {
  const std::vector<uint8_t> font = {'O', 'T', 'T', 'O', 0, 1, 2, 3, 4, 5};
  IDWriteFontFileStream* stream = OpenStream(font);
  ASSERT_NE(stream, nullptr);
  UINT64 size = 0;
  EXPECT_EQ(stream->GetFileSize(&size), S_OK);
  EXPECT_EQ(size, font.size());
  // The time starts at 7, so the test can see that the stream writes zero into it even though it
  // reports E_NOTIMPL.
  UINT64 time = 7;
  EXPECT_EQ(stream->GetLastWriteTime(&time), E_NOTIMPL);
  EXPECT_EQ(time, 0u);

  struct Case {
    UINT64 offset, length;
    bool served;
  } cases[] = {
      {0, 10, true},
      {4, 6, true},
      {10, 0, true},  // a fragment ending at the end of the data is served
      {4, 7, false},
      {11, 0, false},               // one byte more is not
      {UINT64(1) << 32, 1, false},  // a 64-bit offset past the data
      {1, ~UINT64(0), false},       // a length that would wrap
  };
  for (const Case& c : cases) {
    // Both outputs start as non-null values, so each case shows that the stream clears the context
    // every time and clears the start when it refuses a fragment.
    const void* start = reinterpret_cast<const void*>(1);
    void* context = reinterpret_cast<void*>(1);
    const HRESULT hr = stream->ReadFileFragment(&start, c.offset, c.length, &context);
    EXPECT_EQ(context, nullptr);
    if (c.served) {
      EXPECT_EQ(hr, S_OK) << c.offset << "+" << c.length;
      // A served fragment points into the vector's own storage, so the vector must outlive the
      // stream.
      EXPECT_EQ(start, font.data() + c.offset);
      stream->ReleaseFileFragment(context);
    } else {
      EXPECT_EQ(hr, E_FAIL) << c.offset << "+" << c.length;
      EXPECT_EQ(start, nullptr);
    }
  }
  // Every served fragment has been released by now, so the test's single reference is the last one
  // and Release gives zero.
  EXPECT_EQ(stream->Release(), 0u);
}

TEST(DWriteLoader, InterfacesAreFoundByTheirIdentifiers) {
  const std::vector<uint8_t> font(16, 0);
  IDWriteFontFileStream* stream = OpenStream(font);
  ASSERT_NE(stream, nullptr);
  // The output starts non-null, so the refused query shows that it is cleared.
  void* found = reinterpret_cast<void*>(1);
  EXPECT_EQ(stream->QueryInterface(IID_IDWriteFontFileLoader, &found), E_NOINTERFACE);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(stream->QueryInterface(IID_IDWriteFontFileStream, &found), S_OK);
  EXPECT_EQ(found, static_cast<void*>(stream));
  EXPECT_EQ(stream->QueryInterface(IID_IUnknown, &found), S_OK);
  // Each successful query added a reference, so the count is three here: one from creation and one
  // from each of the two queries.
  EXPECT_EQ(stream->Release(), 2u);
  EXPECT_EQ(stream->Release(), 1u);
  EXPECT_EQ(stream->Release(), 0u);

  CDwFontFileLoader* loader = CDwFontFileLoader::GetInstance();
  ASSERT_NE(loader, nullptr);
  EXPECT_EQ(loader->QueryInterface(IID_IDWriteFontFileStream, &found), E_NOINTERFACE);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(loader->QueryInterface(IID_IDWriteFontFileLoader, &found), S_OK);
  // The pointer is compared after a cast to the loader interface, since the pointer handed out is
  // the address of that base.
  EXPECT_EQ(found, static_cast<void*>(static_cast<IDWriteFontFileLoader*>(loader)));
  // The instance is made without a reference: this one is the first, and its release ends the instance.
  EXPECT_EQ(loader->Release(), 0u);
}

TEST(DWriteLoader, TheLastReleaseEndsTheInstanceAndTheNextOneIsFresh) {
  CDwFontFileLoader* loader = CDwFontFileLoader::GetInstance();
  ASSERT_NE(loader, nullptr);
  // A repeated GetInstance gives the same object and takes no reference, which is why the first
  // AddRef returns 1.
  EXPECT_EQ(CDwFontFileLoader::GetInstance(), loader);
  EXPECT_EQ(loader->AddRef(), 1u);
  EXPECT_EQ(loader->AddRef(), 2u);
  EXPECT_EQ(loader->Release(), 1u);
  EXPECT_EQ(loader->Release(), 0u);
  CDwFontFileLoader* fresh = CDwFontFileLoader::GetInstance();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->AddRef(), 1u);  // a new count, from zero
  EXPECT_EQ(fresh->Release(), 0u);
}

TEST(DWriteLoader, StreamCreationFailures) {
  CDwFontFileLoader* loader = CDwFontFileLoader::GetInstance();
  ASSERT_NE(loader, nullptr);
  IDWriteFontFileStream* stream = reinterpret_cast<IDWriteFontFileStream*>(1);
  // A null key with a non-zero size is refused with E_FAIL, and the output pointer is cleared.
  EXPECT_EQ(loader->CreateStreamFromKey(nullptr, 4, &stream), E_FAIL);
  EXPECT_EQ(stream, nullptr);
  const uint8_t key[4] = {0, 1, 0, 0};
  {
    // Allocation fails only inside this block, so creating the stream reports E_OUTOFMEMORY
    // instead of crashing.
    tvtest::ScopedFailingHeap heap;
    stream = reinterpret_cast<IDWriteFontFileStream*>(1);
    EXPECT_EQ(loader->CreateStreamFromKey(key, sizeof(key), &stream), E_OUTOFMEMORY);
    EXPECT_EQ(stream, nullptr);
  }
}

TEST(DWriteExt, AnEmptyRecordTearsDownWithoutCalls) {
  // Made on the heap and deleted, so that tearing down a record whose pointers are all null is
  // exercised and must make no calls.
  CWin32Platform* platform = new CWin32Platform;
  ASSERT_NE(platform, nullptr);
  EXPECT_EQ(platform->m_DWriteExt.m_pFactory, nullptr);
  EXPECT_EQ(platform->m_DWriteExt.m_pRegistration, nullptr);
  EXPECT_EQ(platform->m_DWriteExt.m_Reserved1, 0);
  EXPECT_EQ(platform->m_DWriteExt.m_Reserved2, 0);
  delete platform;
}

TEST(DWriteExt, TeardownUnregistersTheLoaderAndReleasesTheFactory) {
  tvgetest::RecordingDWriteFactory factory;
  {
    // Each pointer is given a reference before it is stored; a count of zero after the closing
    // brace therefore shows that the destructor released both.
    CDWriteExt ext;
    factory.AddRef();
    ext.m_pFactory = &factory;
    ext.m_pRegistration = new CDwLoaderRegistration;
    ASSERT_NE(ext.m_pRegistration, nullptr);
    factory.AddRef();
    ext.m_pRegistration->m_pFactory = &factory;
  }
  ASSERT_EQ(factory.unregistered.size(), 1u);
  // The recorded loader is compared with the instance that GetInstance gives now.
  EXPECT_EQ(factory.unregistered[0], CDwFontFileLoader::GetInstance());
  EXPECT_EQ(factory.references, 0);

  // A loader registered by another party is left registered.
  tvgetest::RecordingDWriteFactory other;
  {
    CDWriteExt ext;
    ext.m_pRegistration = new CDwLoaderRegistration;
    ASSERT_NE(ext.m_pRegistration, nullptr);
    other.AddRef();
    ext.m_pRegistration->m_pFactory = &other;
    // With this flag set, teardown only drops the factory reference and makes no unregister call.
    ext.m_pRegistration->m_bRegisteredElsewhere = 1;
  }
  EXPECT_TRUE(other.unregistered.empty());
  EXPECT_EQ(other.references, 0);
}

}  // namespace
