// Fee structures, fee invoices and scholarships, transport and hostels.
import { domainClient, opt, partArgs, type ActionResult, type Doc, type ListPart, type ListWindow } from './core';

const fees = domainClient('fees');
const transport = domainClient('transport');
const hostel = domainClient('hostel');

type List = ActionResult<Doc[]>;
type One = ActionResult<Doc>;
type Done = ActionResult<Doc | undefined>;
type Filters = Doc | null | undefined;

export const feesGetStats = () => fees<One>('fees_get_stats_cmd', {});
export const feesGetStructures = (filters?: Filters) => fees<List>('fees_get_structures_cmd', { filters: opt(filters) });
/** With a part: the newest invoices of the level (and those of none) that hold the search. */
export function feesGetInvoices(filters?: Filters): Promise<List>;
export function feesGetInvoices(filters: Filters, part: ListPart & { educationLevel?: string | null }): Promise<ActionResult<ListWindow>>;
export function feesGetInvoices(filters?: Filters, part?: ListPart & { educationLevel?: string | null }) {
  const args = part ? { educationLevel: opt(part.educationLevel), ...partArgs(part) } : {};
  return fees('fees_get_invoices_cmd', { filters: opt(filters), ...args });
}
export const feesGetScholarships = (filters?: Filters) =>
  fees<List>('fees_get_scholarships_cmd', { filters: opt(filters) });
export const feesCreateStructure = (input: Doc) => fees<One>('fees_create_structure_cmd', { input });
export const feesCreateInvoice = (input: Doc) => fees<One>('fees_create_invoice_cmd', { input });
export const feesCreateScholarship = (input: Doc) => fees<One>('fees_create_scholarship_cmd', { input });
export const feesUpdateStructure = (structureId: string, input: Doc) =>
  fees<One>('fees_update_structure_cmd', { structureId, input });
export const feesUpdateInvoice = (invoiceId: string, input: Doc) =>
  fees<One>('fees_update_invoice_cmd', { invoiceId, input });
export const feesUpdateScholarship = (scholarshipId: string, input: Doc) =>
  fees<One>('fees_update_scholarship_cmd', { scholarshipId, input });
export const feesDeleteStructure = (structureId: string) => fees<Done>('fees_delete_structure_cmd', { structureId });
export const feesDeleteInvoice = (invoiceId: string) => fees<Done>('fees_delete_invoice_cmd', { invoiceId });
export const feesDeleteScholarship = (scholarshipId: string) =>
  fees<Done>('fees_delete_scholarship_cmd', { scholarshipId });

export const transportGetStats = () => transport<One>('transport_get_stats_cmd', {});
export const transportGetRoutes = () => transport<List>('transport_get_routes_cmd', {});
export const transportGetAllocations = (filters?: { routeId?: string | null } | null) =>
  transport<List>('transport_get_allocations_cmd', { filters: opt(filters) });
export const transportCreateRoute = (input: Doc) => transport<One>('transport_create_route_cmd', { input });
export const transportCreateAllocation = (input: Doc) => transport<One>('transport_create_allocation_cmd', { input });
export const transportUpdateRoute = (routeId: string, input: Doc) =>
  transport<One>('transport_update_route_cmd', { routeId, input });
export const transportUpdateAllocation = (allocationId: string, input: Doc) =>
  transport<One>('transport_update_allocation_cmd', { allocationId, input });
export const transportDeleteRoute = (routeId: string) => transport<Done>('transport_delete_route_cmd', { routeId });
export const transportDeleteAllocation = (allocationId: string) =>
  transport<Done>('transport_delete_allocation_cmd', { allocationId });

export const hostelGetStats = () => hostel<One>('hostel_get_stats_cmd', {});
export const hostelGetRooms = (filters?: { hostelName?: string | null } | null) =>
  hostel<List>('hostel_get_rooms_cmd', { filters: opt(filters) });
export const hostelGetAllocations = (filters?: { status?: string | null } | null) =>
  hostel<List>('hostel_get_allocations_cmd', { filters: opt(filters) });
export const hostelCreateRoom = (input: Doc) => hostel<One>('hostel_create_room_cmd', { input });
export const hostelCreateAllocation = (input: Doc) => hostel<One>('hostel_create_allocation_cmd', { input });
export const hostelUpdateRoom = (roomId: string, input: Doc) => hostel<One>('hostel_update_room_cmd', { roomId, input });
export const hostelUpdateAllocation = (allocationId: string, input: Doc) =>
  hostel<One>('hostel_update_allocation_cmd', { allocationId, input });
export const hostelDeleteRoom = (roomId: string) => hostel<Done>('hostel_delete_room_cmd', { roomId });
export const hostelDeleteAllocation = (allocationId: string) =>
  hostel<Done>('hostel_delete_allocation_cmd', { allocationId });
