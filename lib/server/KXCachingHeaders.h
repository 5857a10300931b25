#pragma once
// The caching headers of an answer, by what the dispatch made of it: a cacheable answer expires
// after the controller's CacheExpiry, any other is marked expired and (over plain HTTP) not to be
// cached; a modification time becomes Last-Modified and a content stream its length.
class TKXServerControllerBase;
class TWebRequest;
class TWebResponse;
struct TKXDispatchState;

class TKXCachingHeaders {
public:
  static void Apply(const TKXServerControllerBase& AController, const TKXDispatchState& AState, TWebRequest& ARequest,
                    TWebResponse& AResponse);
};
