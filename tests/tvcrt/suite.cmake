tv_add_test_suite(tvcrt_tests tvcrt LIBS tvcrt)
# The tests that run threads, under ThreadSanitizer.
tv_add_thread_test(tvcrt_tests_threads tvcrt_tests Lock.* FileStream.SharedBetweenThreads
  MemoryStream.SharedBetweenThreads)
