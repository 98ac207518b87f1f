// Product resource operations: operations the bridge does not implement
// itself but hands, with their payload, to the owner's productResource
// callback (the product's kit tools). They leave the project, its revision,
// the change ids, the undo step and the presence file alone.

#include "McpPluginBridge.h"

namespace mirale
{
juce::var McpPluginBridge::executeProductResource (const Request& request)
{
    // A copy, so a callback that reassigns the Config cannot pull the function
    // out from under its own call.
    auto productResource = config.productResource;

    if (! productResource)
        return makeErrorResponse (request, "UNSUPPORTED_OPERATION",
                                  "Product resource operations are not supported by this plugin");

    // Operations that change the product's resources obey the instance's
    // read-only state exactly as project changes do.
    if (const auto* operation = findOperation (request.operation);
        operation != nullptr && (operation->requirements & productChange) != 0)
    {
        if (const auto writable = ensureWritable(); writable.failed())
            return makeErrorResponse (request, writable);
    }

    ProductResourceResponse response;
    const auto result = productResource (request.operation, request.payload, response);

    if (! response.payload.isVoid() && response.payload.getDynamicObject() == nullptr)
        return makeErrorResponse (request, "INVALID_PRODUCT_RESOURCE_RESPONSE",
                                  "Product resource response payload must be a JSON object");

    if (result.failed())
    {
        const auto code = isSafeIdentifier (response.errorCode) ? response.errorCode : juce::String ("PRODUCT_RESOURCE_FAILED");
        const auto message = result.getErrorMessage().isNotEmpty() ? result.getErrorMessage()
                                                                   : juce::String ("Product resource operation failed");
        return makeResponse (request, false, false, {}, juce::var(), code, message, response.payload);
    }

    return makeResponse (request, true, response.contentChanged, {}, juce::var(), {}, {}, response.payload);
}
} // namespace mirale
