#pragma once
// Every allocation of the allocation tests' executable goes through a counting operator new
// (counting_new.cpp), so it is kept apart from the other tests.

namespace qn_native::alloc_test {

// Allocations made so far by any thread.
long allocations();

}  // namespace qn_native::alloc_test
