/*
 * Tests the lifecycle of two module managers against a recording heap: the codec module manager,
 * built by Create and torn down by Destroy, and the process-wide PDF module manager, reached
 * through Get. The heap reports where each block sits in its sequence of allocations and of frees.
 * The tests compare those indexes to check which block came or went before which, and check that
 * no block is left live after destruction. Failure injection (FailAfter, FailOnly) makes chosen
 * allocation requests fail, to check that a missing module leaves its field null while the others
 * are still built and later freed. The PDF fixture calls Destroy in TearDown, so a test that stops
 * early leaves no manager behind for the next one.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "tvcodec/codec/codec_icc.h"
#include "tvcodec/codec/codec_manager.h"
#include "tvcodec/codec/codec_pdf_manager.h"
#include "tvcodec/codec/codec_png.h"
#include "tvcodec/recording_heap.h"
#include "tvcrt/tv_memmgr.h"

namespace {

// The module fields by number, as the manager lays them out.
std::vector<const void*> Fields(const CCodec_ModuleManager* m) {
  // The vector's position is the field number used by the order tables below, e.g. position 6 is
  // m_pFlateModule and 7 is m_pPngModule. A null field keeps its place, so positions never shift.
  return {m->m_pBasicModule, m->m_pFaxModule, m->m_pJpegModule, m->m_pJpxModule,  m->m_pJbig2Module,
          m->m_pIccModule,   m->m_pFlateModule, m->m_pPngModule, m->m_pGifModule, m->m_pBmpModule,
          m->m_pTiffModule};
}

// Field numbers in the order their blocks must be allocated: every module in field order except
// flate (6), which comes after tiff (10). Null fields are skipped by the loop, so the table still
// applies when some modules are absent.
const int kConstructionOrder[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 6};
// Field numbers in the order Destroy must free them: basic, fax and jpeg, then flate (6), icc (5),
// jpx (3) and jbig2 (4), then tiff (10) before png, gif and bmp.
const int kDestructionOrder[] = {0, 1, 2, 6, 5, 3, 4, 10, 7, 8, 9};

TEST(CodecModuleManager, CreateAndDestroy) {
  CCodec_ModuleManager* manager = CCodec_ModuleManager::Create();
  ASSERT_NE(nullptr, manager);
  EXPECT_NE(nullptr, manager->m_pIccModule);
  EXPECT_EQ(nullptr, manager->m_pReserved);
  // The ICC module works through its interface.
  const uint8_t text[] = "not a profile";
  // Bytes that are not a profile give colour space 0. sizeof counts the terminating zero, so 14
  // bytes are passed.
  EXPECT_EQ(0u, manager->m_pIccModule->GetProfileColorSpace(text, sizeof(text)));
  // So does the PNG module, with an empty last-error text.
  ASSERT_NE(nullptr, manager->m_pPngModule);
  // The last error starts empty, and the failed CreateDecoder below sets it, so the module's error
  // text is shown to follow decoder failures.
  EXPECT_STREQ("", manager->m_pPngModule->GetLastError());
  EXPECT_EQ(nullptr, manager->m_pPngModule->CreateDecoder(text, sizeof(text), nullptr));
  EXPECT_STREQ("Not A PNG File", manager->m_pPngModule->GetLastError());
  CCodec_ModuleManager::Destroy(manager);
  // A null manager must be accepted without effect; the test only requires that the call returns.
  CCodec_ModuleManager::Destroy(nullptr);
}

// The manager is allocated first and freed last; the modules come in construction order and go in destruction
// order, whichever of them exist.
TEST(CodecModuleManager, ConstructionAndDestructionOrders) {
  // Create and Destroy both run while this heap is alive, so every allocation and free they make
  // is recorded.
  tvtest::RecordingHeap heap;
  CCodec_ModuleManager* manager = CCodec_ModuleManager::Create();
  ASSERT_NE(nullptr, manager);
  const std::vector<const void*> fields = Fields(manager);

  const int managerAllocation = heap.AllocationIndex(manager);
  // Index 0 means the manager block is Create's first request, made before any module.
  EXPECT_EQ(0, managerAllocation);
  int previous = managerAllocation;
  int modules = 0;
  // Each present module must have a larger allocation index than the previous present one; absent
  // modules are skipped and do not break the chain.
  for (int field : kConstructionOrder) {
    if (!fields[field]) continue;
    ++modules;
    const int index = heap.AllocationIndex(fields[field]);
    EXPECT_GT(index, previous) << "field " << field << " out of construction order";
    previous = index;
  }
  // At least one module must exist, or both order loops would check nothing.
  EXPECT_GE(modules, 1);

  // FreeIndex searches from this position, so a block freed earlier at a reused address is not
  // mistaken for one freed by Destroy.
  const size_t before = heap.frees().size();
  CCodec_ModuleManager::Destroy(manager);
  previous = -1;
  for (int field : kDestructionOrder) {
    if (!fields[field]) continue;
    const int index = heap.FreeIndex(fields[field], before);
    EXPECT_GT(index, previous) << "field " << field << " out of destruction order";
    previous = index;
  }
  // frees().size() - 1 is the position of the last recorded free, so the manager block must be the
  // very last block Destroy gives back.
  EXPECT_EQ(static_cast<int>(heap.frees().size()) - 1, heap.FreeIndex(manager, before)) << "manager freed last";
  // A live count of 0 means every block allocated under this heap has been freed.
  EXPECT_EQ(0, heap.live());
}

TEST(CodecModuleManager, FailedAllocations) {
  {
    tvtest::RecordingHeap heap;
    // With FailAfter(0) no request succeeds, so the manager block itself fails and Create returns
    // null.
    heap.FailAfter(0);
    EXPECT_EQ(nullptr, CCodec_ModuleManager::Create());
  }

  // Where each module's allocation lies among the requests of a full construction.
  std::vector<int> requests;
  {
    tvtest::RecordingHeap heap;
    CCodec_ModuleManager* manager = CCodec_ModuleManager::Create();
    ASSERT_NE(nullptr, manager);
    // -1 marks a field that was null even in a full construction; the loop below neither injects a
    // failure for it nor expects it to exist.
    for (const void* field : Fields(manager)) requests.push_back(field ? heap.AllocationIndex(field) : -1);
    CCodec_ModuleManager::Destroy(manager);
  }
  // When one module cannot be allocated, its field stays null, the others are still constructed, and
  // destruction skips it.
  for (size_t failed = 0; failed < requests.size(); ++failed) {
    if (requests[failed] < 0) continue;
    tvtest::RecordingHeap heap;
    // Only the request at this position fails, which is the one that allocated module `failed` in
    // the full run; this relies on Create making the same sequence of requests each time.
    heap.FailOnly(requests[failed]);
    CCodec_ModuleManager* manager = CCodec_ModuleManager::Create();
    ASSERT_NE(nullptr, manager);
    const std::vector<const void*> fields = Fields(manager);
    for (size_t field = 0; field < fields.size(); ++field) {
      if (field == failed)
        EXPECT_EQ(nullptr, fields[field]) << "field " << field;
      else
        EXPECT_EQ(requests[field] >= 0, fields[field] != nullptr) << "field " << field;
    }
    EXPECT_EQ(nullptr, manager->m_pReserved);
    CCodec_ModuleManager::Destroy(manager);
    // Destroy must free everything that was built even with a null field in the middle.
    EXPECT_EQ(0, heap.live());
  }
}

class PDFModuleManagerTest : public testing::Test {
 protected:
  // Clearing the process-wide manager after every test means each test starts with Get returning
  // null.
  void TearDown() override { CPDF_ModuleManager::Destroy(); }
};

TEST_F(PDFModuleManagerTest, LifeCycle) {
  EXPECT_EQ(nullptr, CPDF_ModuleManager::Get());
  CPDF_ModuleManager::Destroy();  // none: only the pointer is cleared
  EXPECT_EQ(nullptr, CPDF_ModuleManager::Get());

  // Create returns nothing; the new manager is reached only through Get.
  CPDF_ModuleManager::Create();
  CPDF_ModuleManager* manager = CPDF_ModuleManager::Get();
  ASSERT_NE(nullptr, manager);
  EXPECT_EQ(512, manager->m_nSetting);
  EXPECT_EQ(nullptr, manager->m_pCodecModule);
  EXPECT_NE(nullptr, manager->m_pPageModule);
  EXPECT_NE(nullptr, manager->m_pRenderModule);
  EXPECT_NE(nullptr, manager->m_pDebugModule);
  for (IPDF_ModuleHandler* handler : manager->m_pHandlers) EXPECT_EQ(nullptr, handler);
  EXPECT_EQ(TVMem_GetDefaultManager(), manager->m_pMemoryManager);
  EXPECT_TRUE(manager->m_String.IsEmpty());

  // The application's start-up: the codec module manager is stored into it, and outlives it.
  CCodec_ModuleManager* codec = CCodec_ModuleManager::Create();
  ASSERT_NE(nullptr, codec);
  // Storing the codec manager into the PDF manager does not change the instance Get returns.
  manager->m_pCodecModule = codec;
  EXPECT_EQ(manager, CPDF_ModuleManager::Get());

  // Destroy does not free the stored codec manager. It survives both this call and the second
  // Destroy on the already cleared pointer, and it is released on its own below.
  CPDF_ModuleManager::Destroy();
  EXPECT_EQ(nullptr, CPDF_ModuleManager::Get());
  CPDF_ModuleManager::Destroy();
  EXPECT_EQ(nullptr, CPDF_ModuleManager::Get());
  EXPECT_NE(nullptr, codec->m_pIccModule);
  CCodec_ModuleManager::Destroy(codec);
}

TEST_F(PDFModuleManagerTest, DefaultModulesDoNothing) {
  CPDF_ModuleManager::Create();
  CPDF_ModuleManager* manager = CPDF_ModuleManager::Get();
  ASSERT_NE(nullptr, manager);
  // The modules receive a pointer to this int; its value must still be 0 at the end, so no default
  // call wrote through the pointer.
  int object = 0;
  CPDF_PageModuleDef* page = manager->m_pPageModule;
  EXPECT_EQ(nullptr, page->Lookup(&object));
  page->Release(&object);
  page->Clear(&object);
  EXPECT_EQ(nullptr, page->Current());
  page->Attach(&object);
  page->Reset();
  EXPECT_EQ(nullptr, page->Find(&object));
  CPDF_RenderModuleDef* render = manager->m_pRenderModule;
  EXPECT_EQ(nullptr, render->Lookup(&object));
  render->Release(&object);
  render->Clear(&object);
  EXPECT_EQ(nullptr, render->Current());
  EXPECT_EQ(nullptr, render->Find(&object));
  render->Attach(&object);
  render->Reset();
  EXPECT_EQ(nullptr, render->Config());
  manager->m_pDebugModule->Trace(&object);
  EXPECT_EQ(0, object);
}

// The page, render and debug modules are created in that order and given back in that order, before the manager;
// the debug module's memory goes back although no destructor runs.
TEST_F(PDFModuleManagerTest, ModulesComeAndGoInOrder) {
  tvtest::RecordingHeap heap;
  CPDF_ModuleManager::Create();
  CPDF_ModuleManager* manager = CPDF_ModuleManager::Get();
  ASSERT_NE(nullptr, manager);
  // The blocks in the order they must have been allocated. The free check below starts at position
  // 1, leaving the manager for the final check.
  const void* blocks[] = {manager, manager->m_pPageModule, manager->m_pRenderModule, manager->m_pDebugModule};
  int previous = -1;
  for (const void* block : blocks) {
    const int index = heap.AllocationIndex(block);
    EXPECT_GT(index, previous);
    previous = index;
  }
  const size_t before = heap.frees().size();
  CPDF_ModuleManager::Destroy();
  previous = -1;
  for (size_t i = 1; i < 4; ++i) {
    const int index = heap.FreeIndex(blocks[i], before);
    EXPECT_GT(index, previous) << "module " << i;
    previous = index;
  }
  // The manager block must be freed after all three modules.
  EXPECT_GT(heap.FreeIndex(manager, before), previous);
  EXPECT_EQ(0, heap.live());
}

TEST_F(PDFModuleManagerTest, FailedAllocations) {
  {
    tvtest::RecordingHeap heap;
    heap.FailAfter(0);
    CPDF_ModuleManager::Create();
    EXPECT_EQ(nullptr, CPDF_ModuleManager::Get());
  }
  // With FailAfter(n) only the first n requests succeed: 1 gives only the manager, 2 adds the page
  // module, and 3 adds the render module. The debug module is the fourth request, so it is null in
  // every round.
  for (int successes = 1; successes <= 3; ++successes) {
    tvtest::RecordingHeap heap;
    heap.FailAfter(successes);
    CPDF_ModuleManager::Create();
    CPDF_ModuleManager* manager = CPDF_ModuleManager::Get();
    ASSERT_NE(nullptr, manager);
    EXPECT_EQ(successes >= 2, manager->m_pPageModule != nullptr);
    EXPECT_EQ(successes >= 3, manager->m_pRenderModule != nullptr);
    EXPECT_EQ(nullptr, manager->m_pDebugModule);
    // The setting is stored even when modules are missing.
    EXPECT_EQ(512, manager->m_nSetting);
    CPDF_ModuleManager::Destroy();
    EXPECT_EQ(nullptr, CPDF_ModuleManager::Get());
    // Destroy releases whatever was allocated, gaps included, leaving nothing live.
    EXPECT_EQ(0, heap.live());
  }
}

}  // namespace
