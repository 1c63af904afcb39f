// The worker that searches the bank list (see bank-search-thread): the index and each query's
// work and garbage stay off the window's thread.

import { searchService, type SearchRequest } from "./bank-search-service";

const receive = searchService((message, transfer) => self.postMessage(message, { transfer }));

self.onmessage = (event: MessageEvent<SearchRequest>) => receive(event.data);
